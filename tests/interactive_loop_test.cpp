// The display start, the loop and its keys through the headless backend:
// one key per pass, the angle and spin arithmetic, the zoom values, the
// palette keys, the frame-rate measurement and marks, the ending.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "core/scene_state.h"
#include "display/palettes.h"
#include "platform/dac.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "render/render_frame.h"
#include "model/up_axis.h"
#include "shell/dropped_file.h"
#include "shell/interactive_loop.h"
#include "shell/startup_dialogue.h"
#include "tests/support/test_support.h"

namespace vx {
namespace {

const std::string kEsc(1, '\x1b');

// A loaded scene without the readers: three points, one triangle that faces
// away at angles 0 (so mode 1 draws nothing there), the start values.
void LoadSmallScene() {
    ResetScene();
    headless::Reset();
    Scene& s = scene;
    s.zoom = 1.0f;
    s.map_half = 64;
    CreateMapTables();
    s.map_half = 32;
    s.point_count = 3;
    s.poly_count = 1;
    CreateObjectTables();
    const float xyz[3][3] = {{10, 0, -4}, {-60, 5, 20}, {0, 0, 60}};
    for (int i = 1; i <= 3; ++i) {
        s.point_x[i] = xyz[i - 1][0];
        s.point_y[i] = xyz[i - 1][1];
        s.point_z[i] = xyz[i - 1][2];
    }
    for (int k = 1; k <= 3; ++k) s.poly_vertex(1, k) = static_cast<int16_t>(k);
    s.poly_normal(1, 2) = -1.0f;
    s.render_mode = 1;
    s.light_scale = 147.2286376953125f;
    CreateRotation();
    CreateSineTable();
    FillSineTable();
}

void PushKeys(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) headless::PushKey(k);  // "" is a pass with no key
}

std::vector<uint8_t> DacAfter(int16_t palette) {
    std::vector<uint8_t> saved(DacEntries(), DacEntries() + 768);
    DacReset();
    SetPalette(palette);
    std::vector<uint8_t> dac(DacEntries(), DacEntries() + 768);
    // Put the DAC back as it was (through the ports).
    DacWriteIndex(0);
    for (uint8_t b : saved) DacWriteData(b);
    return dac;
}

std::vector<uint8_t> Dac() { return std::vector<uint8_t>(DacEntries(), DacEntries() + 768); }

class Loop : public ::testing::Test {
protected:
    void SetUp() override { LoadSmallScene(); }
    void TearDown() override {
        ResetScene();
        headless::Reset();
    }
};

TEST_F(Loop, DisplayStartWaitsThenOpensTheDisplayWithPalette1) {
    headless::SetClock(1234.5f, 0.25f);
    headless::PushKey("Q");  // the key at "Press a key" is discarded
    DisplayStart();
    EXPECT_EQ(headless::Transcript(), "Loading Done!\nPress a key\n");
    EXPECT_TRUE(headless::GraphicsMode());
    EXPECT_EQ(scene.rate_time, 1234.5f);
    EXPECT_EQ(scene.current_palette, 0);  // not recorded: the first frame loads it again
    EXPECT_EQ(Dac(), DacAfter(1));

    headless::PushKey(kEsc);
    RunLoop();
    EXPECT_FALSE(headless::GraphicsMode());
    EXPECT_EQ(headless::FramesShown(), 1);
    EXPECT_EQ(scene.spin_x, 0);
    EXPECT_EQ(scene.angle_x, 0);
    EXPECT_EQ(scene.current_palette, 1);
}

// Every pass waits for its frame at the default pace; --fps 0 never waits.
// The spin per pass is the same either way.
// The frame-rate marks of detail 1 as K x K blocks at K times their place;
// --detail auto takes the K whose frame fits the picture's width.
TEST_F(Loop, RateMarksAreDrawnKTimesLarger) {
    for (const int k : {1, 2, 3}) {
        SetDetail(k);
        std::fill(scene.frame_buffer.data(), scene.frame_buffer.data() + scene.frame.bytes, uint8_t{0});
        StoreRateMark(330);    // row 1, column 10
        StoreRateMark(64000);  // outside the frame of detail 1: nothing
        StoreRateMark(-1);
        const int w = scene.frame.width;
        int lit = 0;
        for (int i = 0; i < scene.frame.bytes; ++i) lit += scene.frame_buffer[static_cast<size_t>(i)] == 255;
        EXPECT_EQ(lit, k * k) << k;
        for (int y = k; y < 2 * k; ++y)
            for (int x = 10 * k; x < 11 * k; ++x) EXPECT_EQ(scene.frame_buffer[static_cast<size_t>(w * y + x)], 255) << k;
    }
    const int widths[][2] = {{0, 1}, {319, 1}, {640, 2}, {959, 2}, {1600, 5}, {3840, 12}, {8000, 12}};
    for (const auto& [width, k] : widths) EXPECT_EQ(AutoDetail(width), k) << width;
}

TEST_F(Loop, PacesEveryPassUnlessAskedNotTo) {
    for (const int fps : {kDefaultFramePace, 0}) {
        headless::Reset();
        LoadSmallScene();
        PushKeys({"Q", "", "", kEsc});
        RunLoop(fps);
        EXPECT_EQ(headless::FramesShown(), 4) << fps;
        EXPECT_EQ(headless::FramesPaced(), fps > 0 ? 4 : 0) << fps;
        EXPECT_EQ(scene.angle_x, 3) << fps;
    }
}

// With both files on the command line nothing waits, and nothing says
// "Press a key": the first key typed is the loop's.
TEST_F(Loop, DisplayStartWithoutWaitingLeavesTheKeyToTheLoop) {
    PushKeys({"Q", kEsc});
    DisplayStart(false);
    EXPECT_EQ(headless::Transcript(), "Loading Done!\n");
    EXPECT_TRUE(headless::GraphicsMode());
    RunLoop(0);
    EXPECT_EQ(headless::FramesShown(), 2);
    EXPECT_EQ(scene.spin_x, 1);
}

// A drag turns by whole degrees beside the spin: across about angle z,
// down about angle x, wrapped into 0..359.
TEST_F(Loop, DragTurnsTheObjectBesideItsSpin) {
    PushKeys({"W", "", kEsc});
    headless::PushPointerTurn(10, -5);
    headless::PushPointerTurn(725, 0);
    RunLoop(0);
    EXPECT_EQ(scene.angle_x, 355);
    EXPECT_EQ(scene.angle_y, 2);  // the spin, two passes
    EXPECT_EQ(scene.angle_z, 15);
}

// H and F1 show and hide the help; Esc hides it without ending the viewer,
// then ends it; the help is gone when the loop ends.
TEST_F(Loop, HelpShowsAndEscHidesIt) {
    PushKeys({"h", kEsc, kKeyF1, "H", kKeyF1, kEsc, kEsc});
    RunLoop(0);
    EXPECT_EQ(headless::FramesShown(), 7);
    EXPECT_FALSE(headless::HelpShown());
    EXPECT_FALSE(headless::GraphicsMode());
}

// A dropped file becomes the object or the map by its content, the mode,
// angles and --ambient floor unchanged; a file that cannot be read changes
// nothing and says why.
TEST_F(Loop, DroppedFilesLoadOrSayWhyNot) {
    const std::string cube = test::SourcePath("assets/cube.plg");
    const std::string map = test::WriteTempFile("dropped-map.plg", [] {
        std::vector<uint8_t> b;
        std::FILE* f = std::fopen(test::SourcePath("assets/env09.gif").c_str(), "rb");
        for (int c; f && (c = std::fgetc(f)) != EOF;) b.push_back(static_cast<uint8_t>(c));
        if (f) std::fclose(f);
        return std::string(b.begin(), b.end());
    }());
    const std::string bad = test::WriteTempFile("dropped-bad.plg", "cube 8 12\r\n1 2 3\r\n");
    scene.render_mode = 4;
    scene.ambient_floor = 42;
    struct Drop {
        std::string path;
        bool loads;
        const char* message;
    };
    const Drop drops[] = {
        {cube, true, "loaded cube.plg"},
        {map, true, "loaded dropped-map.plg"},  // a GIF, whatever its name
        {bad, false, "error 62: "},
        {"/nowhere/x.plg", false, "/nowhere/x.plg: no such file"},
    };
    for (const Drop& d : drops) {
        SCOPED_TRACE(d.path);
        const Scene before = scene;
        headless::PushDroppedFile(d.path);
        PushKeys({"", kEsc});
        testing::internal::CaptureStderr();
        RunLoop(0);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(headless::Messages().empty());
        EXPECT_NE(headless::Messages().back().find(d.message), std::string::npos) << headless::Messages().back();
        EXPECT_EQ(scene.render_mode, 4);
        EXPECT_EQ(scene.ambient_floor, 42);
        if (d.loads) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(d.message), std::string::npos) << err;
            EXPECT_EQ(scene.point_count, before.point_count);
            EXPECT_EQ(scene.object_file, before.object_file);
            EXPECT_EQ(scene.map_file, before.map_file);
            EXPECT_EQ(0, std::memcmp(scene.map_image.data(), before.map_image.data(), before.map_image.size()));
        }
    }
    EXPECT_EQ(scene.point_count, 8);
    EXPECT_EQ(scene.object_file, cube);
    EXPECT_EQ(scene.map_file, map);
    EXPECT_NE(headless::Transcript().find("Loading enviroment map..."), std::string::npos);
}

// The command line's --up holds for dropped meshes too.
TEST_F(Loop, DroppedMeshesTakeTheUpAxis) {
    // A flat triangle at height 1 of the file's z.
    const std::string obj = test::WriteTempFile("flat.obj", "v 0 0 1\nv 1 0 1\nv 0 1 1\nf 1 2 3\n");
    const auto heights = [&](std::optional<UpAxis> up) {
        FileOptions options;
        options.up = up;
        options.crease_off = true;
        SetDropOptions(options);
        headless::PushDroppedFile(obj);
        PushKeys({"", kEsc});
        RunLoop(0);
        std::vector<float> z;
        for (int i = 1; i <= scene.point_count; ++i) z.push_back(scene.point_z[i]);
        return z;
    };
    // Normalised, the three points of the flat triangle share one screen
    // height with +z up, and not with the default +y.
    const std::vector<float> z_up = heights(UpAxis::kPlusZ), y_up = heights(std::nullopt);
    ASSERT_EQ(z_up.size(), 3u);
    EXPECT_TRUE(z_up[0] == z_up[1] && z_up[1] == z_up[2]);
    EXPECT_FALSE(y_up[0] == y_up[1] && y_up[1] == y_up[2]);
    SetDropOptions({});
}

TEST_F(Loop, NoDisplayStopsWithOneLine) {
    headless::SetNoDisplay(true);
    testing::internal::CaptureStderr();
    int status = 0;
    try {
        DisplayStart();
    } catch (const StartupStop& stop) {
        status = stop.status;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("cannot open a display"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_FALSE(headless::GraphicsMode());
}

TEST_F(Loop, OneKeyPerPassInOrder) {
    // Q three times, a pass without a key, then A three times: the angle
    // grows by 1, 2, 3, 3, 2, 1, 0, 0 and the turning stops where it is.
    PushKeys({"Q", "q", "Q", "", "A", "a", "A", "", kEsc});
    RunLoop();
    EXPECT_EQ(headless::FramesShown(), 9);
    EXPECT_EQ(scene.spin_x, 0);
    EXPECT_EQ(scene.angle_x, 12);
    EXPECT_EQ(scene.angle_y, 0);
    EXPECT_EQ(scene.key, kEsc);
}

TEST_F(Loop, AnglesAdvanceModulo360) {
    struct Case {
        int16_t angle, spin, after;
    };
    const Case cases[] = {
        {0, -1, 359}, {0, 361, 1},     {0, 720, 0},         {17, 720, 17},       {359, 1, 0},
        {5, -365, 0}, {0, -32768, 352}, {359, 32767, 6},     {359, -32768, 351},
    };
    for (const Case& c : cases) {
        LoadSmallScene();
        scene.angle_x = c.angle;
        scene.spin_x = c.spin;
        scene.angle_z = c.angle;
        scene.spin_z = c.spin;
        PushKeys({"", kEsc});  // one pass that advances, one that ends
        RunLoop();
        EXPECT_EQ(scene.angle_x, c.after) << c.angle << " + " << c.spin;
        EXPECT_EQ(scene.angle_z, c.after) << c.angle << " + " << c.spin;
        EXPECT_EQ(scene.angle_y, 0);
    }
}

TEST_F(Loop, EscEndsWithoutAdvancing) {
    scene.spin_x = 5;
    scene.spin_y = -7;
    PushKeys({kEsc, "Q"});
    RunLoop();
    EXPECT_EQ(headless::FramesShown(), 1);
    EXPECT_EQ(scene.angle_x, 0);
    EXPECT_EQ(scene.angle_y, 0);
    EXPECT_EQ(scene.spin_x, 5);
    EXPECT_EQ(KeyboardPoll(), "Q");
}

TEST_F(Loop, RateUpdatesJustOverASecondLater) {
    // Readings 100 (display start), then 100.25, 100.5, 100.75, 101.0 (not
    // past rate_time + 1), 101.25: the fifth pass takes the count of four
    // (the old unpaced loop's count).
    headless::SetClock(100.0f, 0.25f);
    DisplayStart();
    PushKeys({"", "", "", "", "", kEsc});
    RunLoop(0);
    EXPECT_EQ(scene.frame_rate, 4);
    EXPECT_EQ(scene.rate_time, 101.25f);
    EXPECT_EQ(scene.timer_now, 101.5f);
    EXPECT_EQ(scene.frame_count, 2);
    EXPECT_EQ(headless::Screen()[4], 255);  // the sixth frame shows the marker
}

// Paced, the rate reads the pace: the count over the time it took, per
// second (the old count would read 2 at 1 frame/s, 71 at 70).
TEST_F(Loop, PacedRateReadsThePace) {
    const struct {
        int fps;
        float step;  // the clock's step a reading: one reading a pass
        int16_t rate;
    } cases[] = {{1, 1.0f, 1}, {70, 1.0f / 70, 70}, {30, 1.0f / 30, 30}, {70, 1.0f / 35, 35}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        headless::Reset();
        LoadSmallScene();
        headless::SetClock(1000.0f, c.step);
        DisplayStart(false);
        std::vector<std::string> keys(static_cast<size_t>(3.5f / c.step), "");
        keys.push_back(kEsc);
        PushKeys(keys);
        RunLoop(c.fps);
        EXPECT_EQ(scene.frame_rate, c.rate);
    }
}

TEST_F(Loop, MarksAndMarker) {
    struct Case {
        int16_t frame_rate;
        int marker;  // -1: none
    };
    const Case cases[] = {{0, 0}, {37, 37}, {319, 319}, {1234, 1234}, {32767, 32767}, {-5, -1}};
    for (const Case& c : cases) {
        LoadSmallScene();
        headless::SetClock(0.0f, 0.0f);
        scene.frame_rate = c.frame_rate;
        PushKeys({kEsc});
        RunLoop();
        const std::vector<uint8_t>& screen = headless::Screen();
        ASSERT_EQ(screen.size(), 64000u);
        std::vector<uint8_t> expected(64000, 0);
        for (int x = 0; x <= 80; x += 10) expected[320 + x] = 255;
        if (c.marker >= 0) expected[c.marker] = 255;
        EXPECT_EQ(screen, expected) << c.frame_rate;
        // The buffer is clear once the frame is shown.
        for (int i = 0; i < 64000; ++i) ASSERT_EQ(scene.frame_buffer[i], 0) << i;
    }
}

TEST_F(Loop, FrameCountWraps) {
    headless::SetClock(0.0f, 0.0f);
    scene.frame_count = 32767;
    PushKeys({kEsc});
    RunLoop();
    EXPECT_EQ(scene.frame_count, -32768);
}

TEST_F(Loop, PaletteKeyHoldsOnlyUntilTheNextFrame) {
    // P in mode 1 records palette 2; the next frame's check loads 1 again.
    ASSERT_NE(DacAfter(1), DacAfter(2));
    PushKeys({"P", kEsc});
    RunLoop();
    EXPECT_EQ(scene.current_palette, 1);
    EXPECT_EQ(Dac(), DacAfter(1));
}

TEST(Keys, SpinsModesAndUnknownKeys) {
    LoadSmallScene();
    Scene& s = scene;
    struct Case {
        std::string key;
        int16_t spin_x, spin_y, spin_z;
    };
    const Case spins[] = {{"Q", 1, 0, 0}, {"w", 1, 1, 0}, {"E", 1, 1, 1}, {"a", 0, 1, 1},
                          {"S", 0, 0, 1}, {"d", 0, 0, 0}, {"e", 0, 0, 1}, {"x", 0, 0, 0}};
    for (const Case& c : spins) {
        EXPECT_TRUE(ApplyKey(c.key));
        EXPECT_EQ(s.spin_x, c.spin_x) << c.key;
        EXPECT_EQ(s.spin_y, c.spin_y) << c.key;
        EXPECT_EQ(s.spin_z, c.spin_z) << c.key;
    }
    EXPECT_EQ(s.key, "X");

    s.spin_x = 32767;
    ApplyKey("Q");
    EXPECT_EQ(s.spin_x, -32768);
    ApplyKey("A");
    EXPECT_EQ(s.spin_x, 32767);

    for (int m = 1; m <= 6; ++m) {
        ApplyKey(std::to_string(m));
        EXPECT_EQ(s.render_mode, m);
        EXPECT_EQ(s.env_mapping, 0);
    }
    ApplyKey("8");
    EXPECT_EQ(s.render_mode, 8);
    EXPECT_EQ(s.env_mapping, 1);

    // Keys the table does not name change nothing; function keys come as
    // two characters and match nothing either.
    s.spin_x = 3;
    const float z = s.zoom;
    const int16_t mode = s.render_mode, palette = s.current_palette;
    for (const std::string& key : {std::string("z"), std::string(" "), std::string("\r"), std::string("\0Q", 2),
                                  std::string("\0\x1b", 2), std::string("\0;", 2), std::string("QQ"),
                                  std::string("")}) {
        EXPECT_TRUE(ApplyKey(key));
        EXPECT_EQ(s.spin_x, 3);
        EXPECT_EQ(s.zoom, z);
        EXPECT_EQ(s.render_mode, mode);
        EXPECT_EQ(s.current_palette, palette);
    }
    EXPECT_FALSE(ApplyKey(kEsc));
}

TEST(Keys, TextureKeysComputeCoordinates) {
    LoadSmallScene();
    Scene& s = scene;
    ApplyKey("7");
    EXPECT_EQ(s.render_mode, 7);
    EXPECT_EQ(s.env_mapping, 1);
    EXPECT_EQ(s.point_uv(1, 1), 0.0f);
    ApplyKey("9");
    EXPECT_EQ(s.render_mode, 7);
    EXPECT_EQ(s.env_mapping, 0);
    // u = x / 2 + 32, v = z / 2 + 32 of point (10, 0, -4).
    EXPECT_EQ(s.point_uv(1, 1), 37.0f);
    EXPECT_EQ(s.point_uv(1, 2), 30.0f);
    ApplyKey("7");
    EXPECT_EQ(s.render_mode, 7);
    EXPECT_EQ(s.env_mapping, 1);

    LoadSmallScene();
    ApplyKey("0");
    EXPECT_EQ(s.render_mode, 8);
    EXPECT_EQ(s.env_mapping, 0);
    EXPECT_EQ(s.point_uv(3, 2), 62.0f);
}

TEST(Keys, ZoomRescalesTheModel) {
    LoadSmallScene();
    Scene& s = scene;
    ApplyKey("+");
    EXPECT_EQ(s.zoom, 1.100000023841858f);
    EXPECT_EQ(s.new_zoom, 1.100000023841858f);
    EXPECT_EQ(s.point_x[1], 11.0f);
    EXPECT_EQ(s.point_z[3], 66.0f);
    ApplyKey("+");
    EXPECT_EQ(s.zoom, 1.2000000476837158f);
    ApplyKey("-");
    ApplyKey("-");
    EXPECT_EQ(s.zoom, 1.0f);
    EXPECT_EQ(s.point_x[1], 10.0f);
    EXPECT_EQ(s.point_x[2], -60.0f);
    EXPECT_EQ(s.point_y[2], 5.0f);
    EXPECT_EQ(s.point_z[3], 60.0f);
    EXPECT_EQ(s.point_x[0], 0.0f);

    const float minus[] = {0.8999999761581421f, 0.7999999523162842f};
    for (float z : minus) {
        ApplyKey("-");
        EXPECT_EQ(s.zoom, z);
    }
    for (int i = 3; i <= 10; ++i) ApplyKey("-");
    EXPECT_EQ(s.zoom, -7.450580596923828e-08f);
    EXPECT_NEAR(s.point_z[3], 60.0f * -7.450580596923828e-08f, 1e-9f);
    ApplyKey("-");
    EXPECT_EQ(s.zoom, -0.10000007599592209f);
    // A tenth of the first size, every coordinate negated.
    EXPECT_NEAR(s.point_z[3], -6.0f, 1e-4f);
    EXPECT_NEAR(s.point_x[2], 6.0f, 1e-4f);
    // The normals and the map coordinates are left alone.
    EXPECT_EQ(s.poly_normal(1, 2), -1.0f);
}

TEST(Keys, PaletteKeysWrapAround) {
    LoadSmallScene();
    Scene& s = scene;
    struct Case {
        int16_t from;
        std::string key;
        int16_t to;
    };
    const Case cases[] = {{1, "P", 2}, {5, "p", 6}, {6, "P", 1}, {1, "O", 6}, {2, "o", 1}, {6, "O", 5}};
    for (const Case& c : cases) {
        DacReset();
        s.current_palette = c.from;
        ApplyKey(c.key);
        EXPECT_EQ(s.current_palette, c.to) << c.from << c.key;
        EXPECT_EQ(Dac(), DacAfter(c.to)) << c.from << c.key;
    }
}

}  // namespace
}  // namespace vx
