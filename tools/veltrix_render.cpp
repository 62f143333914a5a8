// veltrix-render: loads an object and a map as the viewer does, applies keys
// through the viewer's own key handling, and renders one frame to files.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "display/palettes.h"
#include "image/gif_reader.h"
#include "platform/dac.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "render/render_frame.h"
#include "shell/fatal_error.h"
#include "shell/interactive_loop.h"
#include "shell/scene_state.h"
#include "shell/startup_dialogue.h"
#include "tools/support/png_output.h"

namespace {

using namespace vx;

bool WriteBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

bool WriteModelDump(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const Scene& s = scene;
    for (int i = 1; i <= s.point_count; ++i)
        std::fprintf(f, "p %d %a %a %a %a %a %a\n", i, s.point_x[i], s.point_y[i], s.point_z[i],
                     s.point_normal(i, 1), s.point_normal(i, 2), s.point_normal(i, 3));
    for (int t = 1; t <= s.poly_count; ++t)
        std::fprintf(f, "t %d %d %d %d %a %a %a\n", t, s.poly_vertex(t, 1), s.poly_vertex(t, 2),
                     s.poly_vertex(t, 3), s.poly_normal(t, 1), s.poly_normal(t, 2), s.poly_normal(t, 3));
    std::string name = s.object_name;
    if (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    std::fprintf(f, "name %s points %d polys %d\n", name.c_str(), s.point_count, s.poly_count);
    return std::fclose(f) == 0;
}

// The last line the dialogue printed: the message of a start-up stop.
std::string LastConsoleLine() {
    std::string t = headless::Transcript();
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const size_t nl = t.find_last_of('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

struct Options {
    std::optional<std::string> object, map;
    std::string keys;
    std::vector<int> angles{0, 0, 0};
    std::string raw, dac, png, dump_model, dump_map, palette_map;
    int scale = 1;
    int palette = 0;
};

int Fail(const std::string& what) {
    std::cerr << "veltrix-render: " << what << "\n";
    return 1;
}

int RenderPalette(const Options& o) {
    if (o.dac.empty()) return Fail("--palette needs --dac FILE");
    if (o.palette == 5) {
        if (o.palette_map.empty()) return Fail("--palette 5 needs --map MAP");
        const std::string name = CompleteFileName(o.palette_map, "env09.gif", ".gif");
        if (!FileIsRegular(name)) {
            std::cout << "envmap not found.\n";
            return 1;
        }
        scene.map_half = 64;
        CreateMapTables();
        scene.map_half = 32;
        LoadGif(name);
    }
    DacReset();
    SetPalette(static_cast<int16_t>(o.palette));
    if (!WriteBytes(o.dac, DacEntries(), 768)) return Fail("cannot write " + o.dac);
    return 0;
}

int RenderScene(const Options& o) {
    if (!o.object || !o.map) return Fail("an OBJECT and a MAP are needed (or --palette N --dac FILE)");
    RunStartup(o.object, o.map);
    for (char c : o.keys) ApplyKey(std::string(1, c));
    if (!o.dump_model.empty() && !WriteModelDump(o.dump_model)) return Fail("cannot write " + o.dump_model);
    if (!o.dump_map.empty()) {
        std::string bytes(reinterpret_cast<const char*>(scene.map_image.data()), scene.map_image.size());
        bytes.append(reinterpret_cast<const char*>(scene.map_palette.data()), scene.map_palette.size());
        if (!WriteBytes(o.dump_map, bytes.data(), bytes.size())) return Fail("cannot write " + o.dump_map);
    }
    if (o.raw.empty() && o.dac.empty() && o.png.empty()) return 0;

    auto fold = [](int a) { return static_cast<int16_t>(((a % 360) + 360) % 360); };
    std::fill(scene.frame_buffer.data(), scene.frame_buffer.data() + kFrameBytes, uint8_t{0});
    RenderFrame(fold(o.angles[0]), fold(o.angles[1]), fold(o.angles[2]), 160, 100, scene.render_mode);
    if (!o.raw.empty() && !WriteBytes(o.raw, scene.frame_buffer.data(), kFrameBytes))
        return Fail("cannot write " + o.raw);
    if (!o.dac.empty() && !WriteBytes(o.dac, DacEntries(), 768)) return Fail("cannot write " + o.dac);
    if (!o.png.empty() && !WriteFramePng(o.png, scene.frame_buffer.data(), DacEntries(), o.scale))
        return Fail("cannot write " + o.png);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    CLI::App app{"veltrix-render: render one Veltrix frame, or a palette, to files"};
    app.set_version_flag("--version", std::string("veltrix-render ") + VELTRIX_VERSION);
    app.add_option("OBJECT", o.object, "object file (.plg added when the name has no dot)");
    app.add_option("MAP", o.map, "map file (.gif added when the name has no dot)");
    app.add_option("--keys", o.keys, "keys applied in order through the viewer's key handling");
    app.add_option("--angles", o.angles, "rotation angles X,Y,Z in whole degrees")->delimiter(',')->expected(3);
    app.add_option("--raw", o.raw, "write the 64000 palette indices of the frame");
    app.add_option("--dac", o.dac, "write the 768 DAC bytes (6-bit) after the frame");
    app.add_option("--png", o.png, "write the frame through the DAC as a PNG");
    app.add_option("--scale", o.scale, "PNG scale factor")->check(CLI::Range(1, 16));
    app.add_option("--dump-model", o.dump_model, "write the prepared points and triangles as text");
    app.add_option("--dump-map", o.dump_map, "write map_image (4225 bytes) then map_palette (769 bytes)");
    app.add_option("--palette", o.palette, "write the DAC after loading palette N (1..6) on a zeroed DAC");
    app.add_option("--map", o.palette_map, "map file for --palette 5");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }

    vx::headless::Reset();
    vx::ResetScene();
    try {
        return o.palette != 0 ? RenderPalette(o) : RenderScene(o);
    } catch (const vx::RunError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    } catch (const vx::StartupStop& stop) {
        std::cout << LastConsoleLine() << "\n";
        return stop.status;
    }
}
