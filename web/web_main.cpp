// The page's program: the start-up dialogue with its defaults (no prompt
// waits), then one pass of the viewer's own loop per animation frame that
// the page grants. Below, the calls the page makes for its events, and the
// few that the browser test makes to draw and read back a frame exactly.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "core/printable_text.h"
#include "core/scene_state.h"
#include "image/picture_import.h"
#include "model/mesh_format.h"
#include "model/mesh_import.h"
#include "platform/console.h"
#include "platform/dac.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "render/render_frame.h"
#include "model/up_axis.h"
#include "shell/dropped_file.h"
#include "shell/model_texture.h"
#include "shell/interactive_loop.h"
#include "shell/model_dump.h"
#include "shell/startup_dialogue.h"
#include "web/platform_web.h"
#include "web/worker_reply.h"

namespace {

using namespace vx;

bool running = false;
LoopState loop;  // the page runs the loop a pass at a time

}  // namespace

extern "C" {

// One pass of the loop: the frame with its rate marks, one key, the turn.
EMSCRIPTEN_KEEPALIVE int vx_web_pass() {
    if (!running) return 0;
    running = RunLoopPass(loop, kDefaultFramePace);
    web::FlushText();
    return running;
}

// Esc reaches the loop only to hide the help: a page is not quit.
EMSCRIPTEN_KEEPALIVE void vx_web_key_text(int ch) {
    if (ch == 27 && !web::HelpShown()) return;
    web::PushKey(std::string(1, static_cast<char>(ch)));
}
EMSCRIPTEN_KEEPALIVE void vx_web_key_scan(int scan_code) { web::PushKey(ExtendedKey(static_cast<unsigned char>(scan_code))); }
EMSCRIPTEN_KEEPALIVE int vx_web_pending_keys() { return web::PendingKeys(); }
EMSCRIPTEN_KEEPALIVE int vx_web_pending_drops() { return web::PendingDrops(); }
EMSCRIPTEN_KEEPALIVE void vx_web_pointer(float across, float down) { web::AddPointerTurn(across, down); }
EMSCRIPTEN_KEEPALIVE void vx_web_drop(const char* path) { web::PushDroppedFile(path); }

// The detail control and ?detail=: K (1..12) from the next frame on, or 0
// for the largest K whose frame fits the picture area (chosen again as
// the page's size changes). 0 when k is not one of these.
EMSCRIPTEN_KEEPALIVE int vx_web_set_detail(int k) {
    if (k < kDetailAuto || k > kMaxDetail) return 0;
    SetViewerDetail(k);
    SetDetail(k == kDetailAuto ? AutoDetail(VideoPictureWidth()) : k);
    return 1;
}
// The width of the page's 4:3 picture area in device pixels.
EMSCRIPTEN_KEEPALIVE void vx_web_picture_width(int width) { web::SetPictureWidth(width); }

// What a dropped file is, as the viewer will take it: 1 a map, 2 an
// object, 0 neither (a model's buffer or material file, or a stranger),
// plus 4 when another format's reader reads it (in the import worker).
EMSCRIPTEN_KEEPALIVE int vx_web_file_kind(const char* path) {
    const PictureFormat picture = DetectPictureFormat(path);
    if (picture != PictureFormat::kUnknown) return picture == PictureFormat::kImported ? 1 | 4 : 1;
    const MeshFormat mesh = DetectMeshFormat(path);
    if (mesh.kind == MeshFormat::kUnknown) return 0;
    return mesh.kind == MeshFormat::kImported ? 2 | 4 : 2;
}

// The command line's --flip, --crease DEG|off, --up AXIS and --dither for
// the files the page loads (from its address: index.html?flip&up=z); empty
// texts leave their defaults. 0 when a value is not one the option takes.
EMSCRIPTEN_KEEPALIVE int vx_web_options(int flip, const char* crease, const char* up, int dither) {
    FileOptions options;
    options.flip = flip != 0;
    options.dither = dither != 0;
    const std::string c = crease ? crease : "";
    if (c == "off") {
        options.crease_off = true;
    } else if (!c.empty()) {
        char* end = nullptr;
        const double degrees = std::strtod(c.c_str(), &end);
        if (*end != '\0' || !(degrees >= 0.0 && degrees <= 180.0)) return 0;
        options.crease = degrees;
    }
    if (up && *up) {
        options.up = ParseUpAxis(up);
        if (!options.up) return 0;
    }
    SetDropOptions(options);
    return 1;
}

// In the import worker's own instance (its main never runs): the reader
// the viewer will run in its child for `path`, run here. Its reply (see
// worker_reply.h) comes back after an 8-byte length; null when none was
// made (the file was refused before the reader, which the viewer will do
// again). `up` is the page's --up. A trap leaves through JavaScript,
// which says how it ended.
EMSCRIPTEN_KEEPALIVE const char* vx_web_worker_import(const char* path, const char* up) {
    static std::vector<char> framed;
    web::BeginWorkerImport();
    try {
        const PictureFormat picture = DetectPictureFormat(path);
        if (picture == PictureFormat::kImported) {
            ImportPicture(path);
        } else if (picture == PictureFormat::kUnknown) {
            const MeshFormat mesh = DetectMeshFormat(path);
            // With the model's own texture, as the viewer's child reads it.
            const TextureReader texture = ModelTextureReader(false);
            if (mesh.kind == MeshFormat::kImported)
                ImportMesh(path, mesh.extension, ParseUpAxis(up ? up : ""), &texture);
        }
    } catch (...) {
        // what counts is the reply kept
    }
    const std::vector<char>& reply = web::WorkerReply();
    if (reply.empty()) return nullptr;
    const uint64_t n = reply.size();
    framed.assign(reinterpret_cast<const char*>(&n), reinterpret_cast<const char*>(&n) + 8);
    framed.insert(framed.end(), reply.begin(), reply.end());
    return framed.data();
}

// As veltrix-render's --dump-model and --dump-map write them.
EMSCRIPTEN_KEEPALIVE const char* vx_web_dump_model() {
    static std::string text;
    text = ModelDumpText();
    return text.c_str();
}
EMSCRIPTEN_KEEPALIVE const uint8_t* vx_web_dump_map() {
    static std::vector<uint8_t> bytes;
    bytes.assign(scene.map_image.data(), scene.map_image.data() + scene.map_image.size());
    bytes.insert(bytes.end(), scene.map_palette.data(), scene.map_palette.data() + scene.map_palette.size());
    return bytes.data();
}

// For the test: one frame at these angles in the current mode on a cleared
// buffer, as veltrix-render draws it (no rate marks), shown on the canvas.
EMSCRIPTEN_KEEPALIVE void vx_web_render(int angle_x, int angle_y, int angle_z) {
    Scene& s = scene;
    s.angle_x = static_cast<int16_t>(angle_x);
    s.angle_y = static_cast<int16_t>(angle_y);
    s.angle_z = static_cast<int16_t>(angle_z);
    RenderClearedFrame(s.angle_x, s.angle_y, s.angle_z, 160, 100, s.render_mode);
    VideoShowFrame(s.frame_buffer.data());
    std::memset(s.frame_buffer.data(), 0, static_cast<size_t>(s.frame.bytes));  // as the loop leaves it
}
EMSCRIPTEN_KEEPALIVE const uint8_t* vx_web_screen() { return VideoScreen(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* vx_web_shown_dac() { return web::ShownDac(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* vx_web_shown_rgba() { return web::ShownRgba(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* vx_web_dac() { return DacEntries(); }

// The scene's settings: angles, spins, mode, env_mapping, current_palette,
// frame_rate, the shown frame's angles and rate, point and triangle counts,
// the frame's detail, the detail asked for (0: auto), the shown frame's size.
EMSCRIPTEN_KEEPALIVE const int16_t* vx_web_state() {
    static int16_t v[20];
    const Scene& s = scene;
    const int16_t* shown = web::ShownAngles();
    const int16_t values[20] = {s.angle_x, s.angle_y, s.angle_z, s.spin_x, s.spin_y, s.spin_z, s.render_mode,
                                s.env_mapping, s.current_palette, s.frame_rate, shown[0], shown[1], shown[2],
                                web::ShownRate(), static_cast<int16_t>(s.point_count),
                                static_cast<int16_t>(s.poly_count), static_cast<int16_t>(s.frame.detail),
                                static_cast<int16_t>(ViewerDetail()), static_cast<int16_t>(web::ShownWidth()),
                                static_cast<int16_t>(web::ShownHeight())};
    std::memcpy(v, values, sizeof v);
    return v;
}

// Milliseconds per frame of `frames` cleared frames in the mode of `key`,
// the angles stepping by 2, 3 and 5 degrees as veltrix-bench's frame cases
// do; the scene and the DAC are put back afterwards.
EMSCRIPTEN_KEEPALIVE double vx_web_bench(int key, int frames) {
    const Scene saved = scene;
    uint8_t dac[768];
    std::memcpy(dac, DacEntries(), sizeof dac);
    ApplyKey(std::string(1, static_cast<char>(key)));
    int x = 0, y = 0, z = 0;
    volatile uint8_t sink = 0;
    const double start = emscripten_get_now();
    for (int i = 0; i < frames; ++i) {
        RenderClearedFrame(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z), 160, 100,
                           scene.render_mode);
        sink = sink + scene.frame_buffer[32160];
        x = (x + 2) % 360;
        y = (y + 3) % 360;
        z = (z + 5) % 360;
    }
    const double per_frame = (emscripten_get_now() - start) / frames;
    scene = saved;
    DacWriteIndex(0);
    for (uint8_t c : dac) DacWriteData(c);
    return per_frame;
}

}  // extern "C"

int main() {
    try {
        RunStartup();
        DisplayStart(false);
    } catch (const RunError& e) {
        ConsolePrintLine(PrintableText(e.what()));
        web::FlushText();
        VideoShowMessage(PrintableText(e.what()));
        return 1;
    } catch (const StartupStop&) {
        web::FlushText();  // the dialogue printed why
        return 1;
    }
    loop = BeginLoop();
    running = true;
    web::FlushText();
    EM_ASM(Module.veltrix.started());
    return 0;  // the page runs the loop, a pass per frame
}
