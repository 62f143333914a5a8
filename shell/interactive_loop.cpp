#include "shell/interactive_loop.h"

#include <algorithm>
#include <cstdio>

#include "display/palettes.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "render/render_frame.h"
#include "shell/fatal_error.h"
#include "shell/scene_state.h"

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

void SetMapping(int16_t mode, int16_t env) {
    scene.render_mode = mode;
    scene.env_mapping = env;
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

void DisplayStart() {
    scene.rate_time = TimerSeconds();
    ConsolePrintLine("Loading Done!");
    ConsolePrintLine("Press a key");
    KeyboardWait();
    if (!VideoSetGraphicsMode()) {
        std::fflush(stdout);
        std::fputs("veltrix: cannot open a display (no window system found); "
                   "run it in a graphical session or under Xvfb\n",
                   stderr);
        throw StartupStop{1};
    }
    // Not recorded in current_palette: the first frame loads palette 1 again.
    SetPalette(1);
}

void RunLoop() {
    Scene& s = scene;
    uint8_t* const frame = s.frame_buffer.data();
    for (;;) {
        RenderFrame(s.angle_x, s.angle_y, s.angle_z, 160, 100, s.render_mode);

        // The scale: a mark every 10 frames per second in row 1, then the
        // marker at column frame_rate of row 0 (later rows past 319).
        for (s.loop_index = 320; s.loop_index <= 400; s.loop_index = static_cast<int16_t>(s.loop_index + 10))
            frame[s.loop_index] = 255;
        if (s.frame_rate >= 0 && s.frame_rate < kFrameBytes) frame[s.frame_rate] = 255;

        VideoShowFrame(frame);
        std::fill(frame, frame + kFrameBytes, uint8_t{0});

        s.timer_now = TimerSeconds();
        if (static_cast<ext>(s.timer_now) > static_cast<ext>(s.rate_time) + 1.0L) {
            s.rate_time = s.timer_now;
            s.frame_rate = s.frame_count;
            s.frame_count = 0;
        }
        s.frame_count = Wrap16(s.frame_count + 1);

        const std::string key = KeyboardPoll();
        if (VideoQuitRequested() || !ApplyKey(key)) break;  // Esc: the angles stay

        s.angle_x = AdvanceAngle(s.angle_x, s.spin_x);
        s.angle_y = AdvanceAngle(s.angle_y, s.spin_y);
        s.angle_z = AdvanceAngle(s.angle_z, s.spin_z);
    }
    VideoSetTextMode();
}

}  // namespace vx
