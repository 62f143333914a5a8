// libFuzzer target over the command line's door for meshes of other
// formats (see mesh_import_checks.h): any result other than a one-line
// refusal or a sound mesh, drawn in every mode, is a finding.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/mesh_import_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = vx::fuzz::RunMeshImportInput(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "finding: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
