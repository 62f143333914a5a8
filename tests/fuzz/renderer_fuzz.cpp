// libFuzzer target over the renderer, the zoom and the spin keys: a mesh
// and a script of keys and frames from the bytes; any crash, table fault
// or broken frame invariant is a finding.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = vx::fuzz::RunRendererInput(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "finding: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
