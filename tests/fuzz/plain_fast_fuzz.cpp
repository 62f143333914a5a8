// libFuzzer target: the plain and the fast path draw the same scene (mesh,
// normals, map, mode, angles, zoom, centre from the bytes, built to sit at
// the fast path's shortcuts); any byte of frame or colour registers that
// differs is a finding.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/plain_fast_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = vx::fuzz::RunPlainFastInput(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "finding: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
