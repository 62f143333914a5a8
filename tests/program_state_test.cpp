// ResetProgramState: every piece of state outside the scene that a run
// changes comes back to its program-start value with the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/scene_state.h"
#include "model/mesh_preparation.h"
#include "platform/dac.h"
#include "render/frame_workers.h"
#include "render/render_path.h"
#include "sandbox/child_process.h"
#include "shell/dropped_file.h"
#include "shell/interactive_loop.h"
#include "shell/program_state.h"
#include "shell/screenshot.h"

namespace vx {
namespace {

// The 768 bytes are 256 registers of three components, so a single component left over from a
// change makes this false.
bool DacAllZero() {
    const uint8_t* dac = DacEntries();
    return std::all_of(dac, dac + 768, [](uint8_t v) { return v == 0; });
}

// A default-constructed ChildLimits is the expected value, so no number is repeated here. The
// fields are compared by hand: a limit added to the struct needs its own comparison, or a reset
// that forgets it passes unnoticed.
bool DefaultLimits() {
    const ChildLimits now = CurrentChildLimits(), start;
    return now.seconds == start.seconds && now.memory == start.memory;
}

// A recorder that notes nothing.
PassRecorder& SomeRecorder() {
    struct Silent final : PassRecorder {
        void Frame(int64_t, int, int16_t) override {}
        void Input(int64_t, const PassInput&) override {}
        void Loaded(int64_t, const FileLoad&) override {}
        void End(int64_t) override {}
    };
    // Static, since SetPassRecorder gets its address and the object must outlive the change that
    // installs it.
    static Silent recorder;
    return recorder;
}

// The result must differ from FileOptions{}, or the "drop options" row fails as a change that did
// nothing.
FileOptions SomeOptions() {
    FileOptions o;
    o.flip = true;
    o.crease = 12.5;
    o.dither = true;
    return o;
}

struct StateCase {
    // Shown in failure messages, and also compared: ResetRestoresEachPiece looks for "render path"
    // by this text, so renaming that row means changing both places.
    const char* name;
    std::function<void()> change;
    // May write to the state it checks, as the colour registers do, but must leave it at its start
    // when it returns true.
    std::function<bool()> at_start;
};

const std::vector<StateCase>& Cases() {
    static const std::vector<StateCase> cases = {
        {"scene", [] { scene.render_mode = 6, scene.spin_x = 9, scene.zoom = 3.0f; },
         [] { return scene.render_mode == 0 && scene.spin_x == 0 && scene.zoom == 0.0f; }},
        // Half an entry written: the port's index and component come back too.
        {"colour registers",
         [] {
             DacWriteIndex(5);
             DacWriteData(63);
             DacWriteData(62);
         },
         [] {
             // Has to come before the probe below, which itself makes the table non-zero.
             if (!DacAllZero()) return false;
             // The table cannot show where the port stands, so a write without an index tests it:
             // after a full reset the 7 lands in byte 0, with a stale position it lands elsewhere.
             DacWriteData(7);
             const bool first = DacEntries()[0] == 7;
             // Removes the probe's 7 and its half-written entry.
             DacReset();
             return first;
         }},
        {"frame threads", [] { SetFrameThreads(3); }, [] { return FrameThreads() != 3 || std::thread::hardware_concurrency() == 3; }},
        {"shared work", [] { SetSharedWork(0); }, [] { return SharedWork() == kDefaultSharedWork; }},
        {"render path", [] { SetRenderPath(kHaveFastPath ? RenderPath::kPlain : RenderPath::kFast); },
         [] { return CurrentRenderPath() == (kHaveFastPath ? RenderPath::kFast : RenderPath::kPlain); }},
        {"child limits", [] { SetChildLimits({3, 1ull << 20}); }, DefaultLimits},
        {"drop options", [] { SetDropOptions(SomeOptions()); }, [] { return DropOptions() == FileOptions{}; }},
        {"screenshot folder", [] { SetScreenshotFolder("shots"); }, [] { return ScreenshotFolder().empty(); }},
        {"viewer detail", [] { SetViewerDetail(kDetailAuto); }, [] { return ViewerDetail() == 1; }},
        {"progress row", [] { SetProgressRow(0); }, [] { return ProgressRow() == kDialogueProgressRow; }},
        {"pass recorder", [] { SetPassRecorder(&SomeRecorder()); }, [] { return CurrentPassRecorder() == nullptr; }},
    };
    return cases;
}

TEST(ProgramState, ResetRestoresEachPiece) {
    for (const StateCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        ResetProgramState();
        EXPECT_TRUE(c.at_start()) << "not at its start after a reset";
        c.change();
        if (std::string(c.name) != "render path" || kHaveFastPath) {  // a plain-only build has one path
            // Guards the last check: a change equal to the start value would let a reset that does
            // nothing pass.
            EXPECT_FALSE(c.at_start()) << "the change did nothing";
        }
        ResetProgramState();
        EXPECT_TRUE(c.at_start()) << "the reset did not restore it";
    }
}

// All changed at once, one reset: none depends on another's order.
TEST(ProgramState, OneResetRestoresAll) {
    // The changes run in one loop and the checks in another, so a single reset faces them
    // together.
    for (const StateCase& c : Cases()) c.change();
    ResetProgramState();
    for (const StateCase& c : Cases()) EXPECT_TRUE(c.at_start()) << c.name;
}

}  // namespace
}  // namespace vx
