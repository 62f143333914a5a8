// veltrix-thumbnailer: a file manager's thumbnail of a mesh, the object in
// Phong shading letterboxed into a square PNG. Called by the desktop's
// thumbnailing service as the installed .thumbnailer entry says.
#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>

#include "core/fatal_error.h"
#include "core/scene_state.h"
#include "platform/atomic_file.h"
#include "platform/dac.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/interruption.h"
#include "platform/png_output.h"
#include "sandbox/child_process.h"
#include "render/render_frame.h"
#include "shell/interactive_loop.h"
#include "shell/startup_dialogue.h"
#include "tools/support/command_line.h"

namespace {

using namespace vx;

constexpr int kMaxThumbnail = 4096;

// A file manager waits for its thumbnails: a file that a reader takes long
// over (an over-declared PLY makes it read on to the declared count) or that
// needs much memory gets none, soon. A million-triangle STL or OBJ still
// gets one (0.7 s and 1.5 s, 230 MB and 320 MB).
constexpr ChildLimits kThumbnailLimits{3, 512ull << 20};

// The installed default map: Phong shading needs none, but the start-up
// loads one. Never the current folder's, which may be anything.
std::optional<std::string> InstalledMap() {
    for (const std::string& folder : InstalledDataFolders()) {
        const std::string name = folder + "/env09.gif";
        if (FileIsRegular(name)) return name;
    }
    return std::nullopt;
}

int Thumbnail(const std::string& input, const std::string& output, int size) {
    const std::optional<std::string> map = InstalledMap();
    if (!map) {
        std::cerr << "veltrix-thumbnailer: the default map env09.gif is not installed\n";
        return 1;
    }
    // A name given whole: no ".plg" added, no other file tried.
    if (!FileIsRegular(input)) {
        std::cerr << "veltrix-thumbnailer: " << input << ": " << FileProblem(input) << "\n";
        return 1;
    }
    RunStartup(input, *map, {});
    ApplyKey("6");
    // The angles of the icon: the object seen from above and aside.
    RenderClearedFrame(50, 0, 20, 160, 100, scene.render_mode);
    std::string error;
    if (!WriteWholeFile(
            output,
            [&](std::FILE* f) { return WriteSizedFramePng(f, scene.frame_buffer.data(), DacEntries(), size, size); },
            error)) {
        std::cerr << "veltrix-thumbnailer: " << error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int size = 256;
    std::string input, output;
    CLI::App app{"Writes a thumbnail of a mesh: the object in Phong shading, letterboxed into a square PNG.",
                 "veltrix-thumbnailer"};
    app.footer("Example:\n  veltrix-thumbnailer -s 256 model.stl thumb.png");
    app.set_version_flag("--version", std::string("veltrix-thumbnailer ") + VELTRIX_VERSION +
                                          "\nMIT licence: free software, no warranty. Copyright (c) 2026 the Veltrix developers.");
    app.add_option("-s,--size", size, "the thumbnail's width and height in pixels (default 256)")
        ->check(CLI::Range(1, kMaxThumbnail));
    app.add_option("INPUT", input, "mesh file: .plg, OBJ, STL, PLY, OFF, glTF/GLB, 3DS, Collada, FBX")->required();
    app.add_option("OUTPUT", output, "the PNG to write (whole or not at all)")->required();
    if (const std::optional<int> status = ParseToolOptions(app, argc, argv)) return *status;

    vx::headless::Reset();
    vx::ResetScene();
    vx::SetChildLimits(kThumbnailLimits);
    vx::CatchInterruptions();
    int status = 1;
    // A file that cannot be read: no thumbnail, the reason, status 1.
    try {
        status = Thumbnail(input, output, size);
    } catch (const vx::RunError& e) {
        if (!vx::InterruptionSignal()) std::cerr << "veltrix-thumbnailer: " << input << ": " << e.what() << "\n";
    } catch (const vx::FileRejected& e) {
        if (!vx::InterruptionSignal()) std::cerr << e.what() << "\n";
    } catch (const vx::StartupStop&) {
        std::cerr << "veltrix-thumbnailer: " << input << ": cannot be read\n";
    }
    return vx::EndStatus("veltrix-thumbnailer", status);
}
