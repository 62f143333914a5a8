// The display start, the interactive loop and its keys.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

// Takes the timer reading, waits for a key (discarded; with wait_for_key
// false the lines are printed but nothing waits), opens the 256-colour
// display and loads palette 1 (current_palette stays as it is). Without a
// display: one line on standard error and StartupStop{1}.
void DisplayStart(bool wait_for_key = true);

// One frame per pass until Esc or the window is closed; then text mode.
// The passes are paced to fps frames a second (0: as fast as the machine
// runs, as the old program did); the spin per frame is the same either way.
constexpr int kDefaultFramePace = 70;  // the refresh rate of the 320 x 200 mode
void RunLoop(int fps = kDefaultFramePace);

// What one pass of the loop hands to the next: the title last set (the
// title follows the mode and the rate at most four times a second), and
// whether the key list is shown.
struct LoopState {
    struct Caption {
        bool shown = false;
        int16_t mode = 0, env = 0, rate = 0;
        float time = 0.0f;
        std::string name;  // the object's (after its place in the files named), when the caption was set
    } caption;
    bool help_shown = false;
    float period_start = 0.0f;  // the reading of the first pass the rate counts
};

// RunLoop a pass at a time, for a host that owns the event loop (a web
// page): BeginLoop once, then RunLoopPass with its state per frame until it
// returns false (Esc or the window closed). PaceFrame(fps) is called as in
// RunLoop.
LoopState BeginLoop();
bool RunLoopPass(LoopState& loop, int fps);

// The detail of the viewer's frames: K (1..12), or kDetailAuto, the largest
// K whose 320 K x 200 K frame fits the width of the window's 4:3 picture,
// chosen again between frames when the window changes. Without a window
// (the terminal view) the detail is 1. Taken by BeginLoop.
constexpr int kDetailAuto = 0;
void SetViewerDetail(int k);
int ViewerDetail();
// The detail the window's picture area takes for kDetailAuto.
int AutoDetail(int picture_width);

// Stores colour 255 at byte `offset` of the detail-1 frame (a frame-rate
// mark), as a K x K block at detail K; offsets outside it draw nothing.
void StoreRateMark(int offset);

// Stores the key, upper-cased (a to z only), in `key` and acts on it as the
// key table says. False for Esc, which ends the loop; any key the table does
// not name (two-character codes included) does nothing. Needs no display.
bool ApplyKey(const std::string& key);

// The window's title: "Veltrix — object — mode name — N fps", from
// object_name (without its trailing blank, after "2/3 " while several
// files are named), render_mode with env_mapping, and the measured
// frame_rate.
std::string WindowCaption();

}  // namespace vx
