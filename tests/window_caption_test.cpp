// The window's title: the object, the way of drawing and the measured rate,
// and how often the loop hands it to the display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scene_state.h"
#include "platform/headless.h"
#include "shell/interactive_loop.h"
#include "shell/startup_dialogue.h"
#include "tests/support/test_support.h"

namespace vx {
namespace {

const std::string kDash = " \u2014 ";

TEST(WindowCaption, ObjectModeAndRate) {
    ResetScene();
    struct Case {
        std::string name;
        int16_t mode, env, rate;
        std::string caption;
    };
    const Case cases[] = {
        {"torus ", 1, 0, 0, "Veltrix" + kDash + "torus" + kDash + "dots" + kDash + "0 fps"},
        {"torus ", 2, 0, 57, "Veltrix" + kDash + "torus" + kDash + "wireframe" + kDash + "57 fps"},
        {"torus ", 3, 0, 1, "Veltrix" + kDash + "torus" + kDash + "antialiased wireframe" + kDash + "1 fps"},
        {"cube\t", 4, 0, 9, "Veltrix" + kDash + "cube" + kDash + "flat shading" + kDash + "9 fps"},
        {"torus ", 5, 1, 0, "Veltrix" + kDash + "torus" + kDash + "gouraud shading" + kDash + "0 fps"},
        {"torus ", 6, 0, 0, "Veltrix" + kDash + "torus" + kDash + "phong shading" + kDash + "0 fps"},
        {"torus ", 7, 1, 0, "Veltrix" + kDash + "torus" + kDash + "environment mapping" + kDash + "0 fps"},
        {"torus ", 7, 0, 0, "Veltrix" + kDash + "torus" + kDash + "texture mapping" + kDash + "0 fps"},
        {"torus ", 8, 1, 0, "Veltrix" + kDash + "torus" + kDash + "bilinear environment mapping" + kDash + "0 fps"},
        {"torus ", 8, 0, 32767, "Veltrix" + kDash + "torus" + kDash + "bilinear texture mapping" + kDash + "32767 fps"},
        {"torus ", 0, 0, -1, "Veltrix" + kDash + "torus" + kDash + "mode 0" + kDash + "-1 fps"},
        // Only the one trailing blank goes; bytes a title cannot hold become '?'.
        {"two  ", 1, 0, 0, "Veltrix" + kDash + "two " + kDash + "dots" + kDash + "0 fps"},
        {"t\x01\xe9 ", 1, 0, 0, "Veltrix" + kDash + "t??" + kDash + "dots" + kDash + "0 fps"},
        {"", 1, 0, 0, "Veltrix" + kDash + "dots" + kDash + "0 fps"},
    };
    for (const Case& c : cases) {
        scene.object_name = c.name;
        scene.render_mode = c.mode;
        scene.env_mapping = c.env;
        scene.frame_rate = c.rate;
        EXPECT_EQ(WindowCaption(), c.caption);
    }
    ResetScene();
}

TEST(WindowCaption, TheLoopSetsItAtMostFourTimesASecond) {
    ResetScene();
    headless::Reset();
    headless::SetQuiet(true);
    RunStartup(test::SourcePath("assets/torus.plg"), test::SourcePath("assets/env09.gif"));
    // The clock reads 0 at the display start, then 0.125 s more each pass;
    // a new mode every pass. Passes 1, 3, 5, 7 and 9 may set the title,
    // each showing the mode of the frame just shown; pass 9, past a second,
    // has measured the rate.
    headless::SetClock(0.0f, 0.125f);
    headless::PushKey("k");
    DisplayStart();
    for (const char* k : {"2", "3", "4", "5", "6", "7", "8", "9", "0", "\x1b"}) headless::PushKey(k);
    RunLoop();
    const std::string head = "Veltrix" + kDash + "torus" + kDash;
    const std::vector<std::string> expected = {
        head + "dots" + kDash + "0 fps",
        head + "antialiased wireframe" + kDash + "0 fps",
        head + "gouraud shading" + kDash + "0 fps",
        head + "environment mapping" + kDash + "0 fps",
        head + "texture mapping" + kDash + "8 fps",
    };
    EXPECT_EQ(headless::Captions(), expected);

    // Nothing changes: the title is set once.
    headless::Reset();
    headless::SetClock(0.0f, 0.125f);
    for (int i = 0; i < 5; ++i) headless::PushKey("");
    headless::PushKey("\x1b");
    RunLoop();
    EXPECT_EQ(headless::Captions().size(), 1u);
    ResetScene();
    headless::Reset();
}

}  // namespace
}  // namespace vx
