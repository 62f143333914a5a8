// Writes native_tables.h for the web build: the sine table and the copper
// colour table as this machine's x87 sinl and glibc's cos and pow give them,
// so that a build with another maths library draws the same pixels.
#include <cstdio>
#include <string>

#include "core/scene_state.h"
#include "display/palettes.h"
#include "platform/atomic_file.h"
#include "platform/dac.h"
#include "render/render_frame.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_native_tables OUTPUT.h\n");
        return 2;
    }
    vx::ResetScene();
    vx::CreateSineTable();
    vx::FillSineTable();
    vx::DacReset();
    vx::SetPalette(6);
    auto write = [](std::FILE* f) {
        std::fprintf(f, "// Made by web/make_native_tables from the native build.\n#pragma once\n#include <cstdint>\n\n");
        std::fprintf(f, "inline constexpr float kNativeSineTable[%d] = {\n", vx::kSineEntries);
        for (int i = 0; i < vx::kSineEntries; ++i) std::fprintf(f, "    %af,\n", static_cast<double>(vx::scene.sin_table[i]));
        std::fprintf(f, "};\n\ninline constexpr uint8_t kNativeCopper[256][3] = {\n");
        const uint8_t* dac = vx::DacEntries();
        for (int i = 0; i < 256; ++i) std::fprintf(f, "    {%d, %d, %d},\n", dac[3 * i], dac[3 * i + 1], dac[3 * i + 2]);
        std::fprintf(f, "};\n");
        return std::ferror(f) == 0;
    };
    std::string error;
    if (vx::WriteWholeFile(argv[1], write, error)) return 0;
    std::fprintf(stderr, "make_native_tables: %s\n", error.c_str());
    return 1;
}
