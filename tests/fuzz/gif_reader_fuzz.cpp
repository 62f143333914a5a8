// libFuzzer target over GIF87a maps: any result other than acceptance or
// one of the program's own error reports is a finding.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = vx::fuzz::RunGifInput(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "finding: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
