// The display start, the interactive loop and its keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/video.h"
#include "shell/dropped_file.h"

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
    int64_t pass = 0;           // the number of this pass's frame, from 0
};

// What a pass takes from the user once its frame is shown: at most one
// key ("" none), the degrees a drag turned, the files dropped on the
// window; and, for a replay, the loads that the session's loop made of the
// files it follows (Page Down and Page Up, --watch), to be made again.
struct PassInput {
    std::string key;
    PointerTurn turn;
    std::vector<std::string> drops;
    std::vector<FileLoad> loads;
};

// Told what decides each frame's pixels (veltrix --record). Frame: before
// pass `pass` draws, its detail and the rate its marks show; Input: what
// the pass took, before it acts on it; Loaded: a file that the loop loaded
// of its own accord (FollowViewerFiles), after the input's; End: the loop
// ends in that pass (after its frame was shown).
class PassRecorder {
public:
    virtual ~PassRecorder() = default;
    virtual void Frame(int64_t pass, int detail, int16_t rate) = 0;
    virtual void Input(int64_t pass, const PassInput& input) = 0;
    virtual void Loaded(int64_t pass, const FileLoad& load) = 0;
    virtual void End(int64_t pass) = 0;
};
// The recorder the passes tell (nullptr: none, the default).
void SetPassRecorder(PassRecorder* recorder);
PassRecorder* CurrentPassRecorder();

// The loop's frame of the scene as it stands, into the cleared
// frame_buffer: RenderFrame, then (with rate_marks) the frame-rate marks.
void DrawLoopFrame(bool rate_marks = true);

// Acts on a pass's input as the loop does after showing its frame: the key
// (Esc hides the help when it is shown), the angles' advance, the drag's
// turn, the drops, the loads. `live`: F12 takes a screenshot, the files
// the viewer follows are followed (their loads told to the recorder) and a
// new file's name goes to the title; a replay passes false. False when the
// key ends the loop (Esc).
bool ActOnInput(LoopState& loop, const PassInput& input, bool live);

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
