#include "shell/interactive_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/fatal_error.h"
#include "core/scene_state.h"
#include "display/palettes.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "render/render_frame.h"
#include "shell/dropped_file.h"
#include "shell/screenshot.h"
#include "shell/viewer_files.h"

namespace vx {
namespace {

// The zoom rescales the stored model itself; the quotient comes first, so
// + then - gives the old coordinates back within float32 rounding.
void ApplyZoom(ext step) {
    Scene& s = scene;
    s.new_zoom = StoreF32(static_cast<ext>(s.zoom) + step);
    const ext old_zoom = s.zoom, new_zoom = s.new_zoom;
    for (int i = 1; i <= s.point_count; ++i) {
        s.point_x[i] = StoreF32(new_zoom * (static_cast<ext>(s.point_x[i]) / old_zoom));
        s.point_y[i] = StoreF32(new_zoom * (static_cast<ext>(s.point_y[i]) / old_zoom));
        s.point_z[i] = StoreF32(new_zoom * (static_cast<ext>(s.point_z[i]) / old_zoom));
    }
    s.zoom = s.new_zoom;
}

// Remainder with the sign of the dividend, then into 0..359. Done in int:
// angle + spin may leave the int16 range.
int16_t AdvanceAngle(int16_t angle, int16_t spin) {
    int a = (static_cast<int>(angle) + static_cast<int>(spin)) % 360;
    if (a < 0) a += 360;
    return static_cast<int16_t>(a);
}

// The texture modes show a model's own texture, the others the named map.
void SetMapping(int16_t mode, int16_t env) {
    scene.render_mode = mode;
    scene.env_mapping = env;
    ShowMapOfMode();
}

const char* ModeName(int16_t mode, int16_t env) {
    switch (mode) {
    case 1: return "dots";
    case 2: return "wireframe";
    case 3: return "antialiased wireframe";
    case 4: return "flat shading";
    case 5: return "gouraud shading";
    case 6: return "phong shading";
    case 7: return env != 0 ? "environment mapping" : "texture mapping";
    case 8: return env != 0 ? "bilinear environment mapping" : "bilinear texture mapping";
    default: return nullptr;
    }
}

// The title follows the mode and the rate, but a window system need not
// hear of every change: at most four times a second, by the loop's clock.
// A new object's name shows at once.
void UpdateCaption(LoopState::Caption& c) {
    const Scene& s = scene;
    const std::string titled = ViewerFilePosition() + s.object_name;
    const bool same_object = titled == c.name;
    if (c.shown && same_object && s.render_mode == c.mode && s.env_mapping == c.env && s.frame_rate == c.rate) return;
    const ext since = static_cast<ext>(s.timer_now) - static_cast<ext>(c.time);
    if (c.shown && same_object && since >= 0 && since < 0.25L) return;
    c.shown = true;
    c.name = titled;
    c.mode = s.render_mode;
    c.env = s.env_mapping;
    c.rate = s.frame_rate;
    c.time = s.timer_now;
    VideoSetCaption(WindowCaption());
}

}  // namespace

bool ApplyKey(const std::string& raw_key) {
    Scene& s = scene;
    s.key = raw_key;
    for (char& ch : s.key)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (s.key.size() != 1) return true;  // none, or a function or cursor key

    const float kZoomStep = 0.1f;
    switch (s.key[0]) {
    case 27: return false;
    case 'Q': s.spin_x = Wrap16(s.spin_x + 1); break;
    case 'A': s.spin_x = Wrap16(s.spin_x - 1); break;
    case 'W': s.spin_y = Wrap16(s.spin_y + 1); break;
    case 'S': s.spin_y = Wrap16(s.spin_y - 1); break;
    case 'E': s.spin_z = Wrap16(s.spin_z + 1); break;
    case 'D': s.spin_z = Wrap16(s.spin_z - 1); break;
    case 'X': s.spin_x = s.spin_y = s.spin_z = 0; break;
    case '1': case '2': case '3': case '4': case '5': case '6':
        s.render_mode = static_cast<int16_t>(s.key[0] - '0');
        ShowMapOfMode();
        break;
    case '7': SetMapping(7, 1); break;
    case '8': SetMapping(8, 1); break;
    case '9': SetMapping(7, 0); ComputeTextureCoordinates(); break;
    case '0': SetMapping(8, 0); ComputeTextureCoordinates(); break;
    case '+': ApplyZoom(static_cast<ext>(kZoomStep)); break;
    case '-': ApplyZoom(-static_cast<ext>(kZoomStep)); break;
    case 'O':
        s.current_palette = Wrap16(s.current_palette - 1);
        if (s.current_palette == 0) s.current_palette = 6;
        SetPalette(s.current_palette);
        break;
    case 'P':
        s.current_palette = Wrap16(s.current_palette + 1);
        if (s.current_palette == 7) s.current_palette = 1;
        SetPalette(s.current_palette);
        break;
    default: break;
    }
    return true;
}

std::string WindowCaption() {
    const Scene& s = scene;
    const std::string dash = " \u2014 ";
    std::string caption = "Veltrix";
    std::string name = s.object_name;
    if (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    // A title is UTF-8; the name is whatever bytes the file held.
    for (char& ch : name)
        if (ch < 32 || ch > 126) ch = '?';
    if (const std::string position = ViewerFilePosition(); !position.empty()) name = position + " " + name;
    if (!name.empty()) caption += dash + name;
    const char* mode = ModeName(s.render_mode, s.env_mapping);
    caption += dash + (mode ? std::string(mode) : "mode " + std::to_string(s.render_mode));
    caption += dash + std::to_string(s.frame_rate) + " fps";
    return caption;
}

void DisplayStart(bool wait_for_key) {
    scene.rate_time = TimerSeconds();
    ConsolePrintLine("Loading Done!");
    if (wait_for_key) {  // with both files named nothing waits, and nothing says so
        ConsolePrintLine("Press a key");
        KeyboardWait();
    }
    if (!VideoSetGraphicsMode()) {
        std::fflush(stdout);
        std::fputs("veltrix: cannot open a display (no window system found, and no terminal to draw in); "
                   "run it in a graphical session, in a terminal, or under Xvfb\n",
                   stderr);
        throw StartupStop{1};
    }
    // Not recorded in current_palette: the first frame loads palette 1 again.
    SetPalette(1);
}

namespace {
int viewer_detail = 1;

// The detail for this frame: fixed, or from the window's size.
void ChooseDetail() {
    const int width = VideoPictureWidth();
    const int k = width == 0 ? 1 : viewer_detail == kDetailAuto ? AutoDetail(width) : viewer_detail;
    if (k != scene.frame.detail) SetDetail(k);
}
}  // namespace

void SetViewerDetail(int k) { viewer_detail = k; }
int ViewerDetail() { return viewer_detail; }

int AutoDetail(int picture_width) {
    const int k = picture_width / kScreenWidth;
    return k < 1 ? 1 : k > kMaxDetail ? kMaxDetail : k;
}

LoopState BeginLoop() {
    ChooseDetail();
    return LoopState{};
}

void StoreRateMark(int offset) {
    // The byte at offset of the detail-1 frame, drawn as a K x K block so
    // that the marks look as they do at K = 1.
    Scene& s = scene;
    if (offset < 0 || offset >= kFrameBytes) return;
    const int k = s.frame.detail, w = s.frame.width;
    const int x = offset % kScreenWidth * k, y = offset / kScreenWidth * k;
    uint8_t* const frame = s.frame_buffer.data();
    for (int row = y; row < y + k; ++row)
        for (int column = x; column < x + k; ++column) frame[w * row + column] = 255;
}

namespace {
PassRecorder* pass_recorder = nullptr;
}  // namespace

void SetPassRecorder(PassRecorder* recorder) { pass_recorder = recorder; }
PassRecorder* CurrentPassRecorder() { return pass_recorder; }

void DrawLoopFrame(bool rate_marks) {
    Scene& s = scene;
    RenderFrame(s.angle_x, s.angle_y, s.angle_z, 160, 100, s.render_mode);
    if (!rate_marks) return;
    // The scale: a mark every 10 frames per second in row 1, then the
    // marker at column frame_rate of row 0 (later rows past 319).
    for (s.loop_index = 320; s.loop_index <= 400; s.loop_index = static_cast<int16_t>(s.loop_index + 10))
        StoreRateMark(s.loop_index);
    if (s.frame_rate >= 0) StoreRateMark(s.frame_rate);  // an int16 never reaches 64000
}

bool ActOnInput(LoopState& loop, const PassInput& input, bool live) {
    Scene& s = scene;
    bool& help_shown = loop.help_shown;
    const std::string& key = input.key;
    if (help_shown && key == "\x1b") {
        // Esc hides the help rather than ending the viewer.
        help_shown = false;
        VideoShowHelp(false);
    } else if (!ApplyKey(key)) {
        return false;  // Esc: the angles stay
    }
    // Outside the key table, which ignores H and every two-character key.
    if (key == kKeyF12 && live) TakeScreenshot();
    if (key == "h" || key == "H" || key == kKeyF1) {
        help_shown = !help_shown;
        VideoShowHelp(help_shown);
    }

    s.angle_x = AdvanceAngle(s.angle_x, s.spin_x);
    s.angle_y = AdvanceAngle(s.angle_y, s.spin_y);
    s.angle_z = AdvanceAngle(s.angle_z, s.spin_z);
    // A drag turns the object by whole degrees beside its spin: across
    // about the screen's vertical axis (angle z), down about its
    // horizontal one (angle x).
    s.angle_z = AdvanceAngle(s.angle_z, static_cast<int16_t>(input.turn.across % 360));
    s.angle_x = AdvanceAngle(s.angle_x, static_cast<int16_t>(input.turn.down % 360));
    bool loaded = !input.drops.empty() || !input.loads.empty();
    for (const std::string& file : input.drops) LoadDroppedFile(file);
    for (const FileLoad& load : input.loads) LoadFileInPlace(load.path, load.role, load.keep_zoom);
    if (live) {
        // Page Down / Page Up through the files named, and files changed on disk.
        for (const FileLoad& load : FollowViewerFiles(key)) {
            if (pass_recorder) pass_recorder->Loaded(loop.pass, load);
            loaded = true;
        }
        // The new object's name, as soon as it is in.
        if (loaded) UpdateCaption(loop.caption);
    }
    return true;
}

bool RunLoopPass(LoopState& loop, int fps) {
    Scene& s = scene;

    if (viewer_detail == kDetailAuto) ChooseDetail();  // between frames: the window may have changed
    if (pass_recorder) pass_recorder->Frame(loop.pass, s.frame.detail, s.frame_rate);
    uint8_t* const frame = s.frame_buffer.data();  // after ChooseDetail, which may size it anew
    DrawLoopFrame();

    VideoShowFrame(frame);
    std::fill(frame, frame + s.frame.bytes, uint8_t{0});
    PaceFrame(fps);

    s.timer_now = TimerSeconds();
    if (static_cast<ext>(s.timer_now) > static_cast<ext>(s.rate_time) + 1.0L) {
        // The old count is of the frames in just over a second: at a steady
        // pace the first frame past the second is a whole period late (at 1
        // frame/s the count is 2; on the old 18.2 Hz clock, 19 ticks or
        // 1.04 s, 73 at 70 frames/s). Paced, the count is per second of
        // the time from its first frame to this one.
        const double elapsed = static_cast<double>(s.timer_now) - static_cast<double>(loop.period_start);
        s.frame_rate = fps <= 0 ? s.frame_count
                       : elapsed > 0 ? static_cast<int16_t>(std::min(32767.0, std::nearbyint(s.frame_count / elapsed)))
                                     : s.frame_count;
        s.rate_time = s.timer_now;
        s.frame_count = 0;
    }
    if (s.frame_count == 0) loop.period_start = s.timer_now;
    s.frame_count = Wrap16(s.frame_count + 1);
    UpdateCaption(loop.caption);

    PassInput input;
    input.key = KeyboardPoll();
    const bool going = !VideoQuitRequested();
    if (going) {
        input.turn = VideoTakePointerTurn();
        for (std::string file = VideoTakeDroppedFile(); !file.empty(); file = VideoTakeDroppedFile())
            input.drops.push_back(file);
        if (pass_recorder) pass_recorder->Input(loop.pass, input);
    }
    const bool more = going && ActOnInput(loop, input, true);
    if (!more && pass_recorder) pass_recorder->End(loop.pass);
    ++loop.pass;
    return more;
}

void RunLoop(int fps) {
    LoopState loop = BeginLoop();
    while (RunLoopPass(loop, fps)) continue;
    if (loop.help_shown) VideoShowHelp(false);
    VideoSetTextMode();
}

}  // namespace vx
