// F12 in the loop, through the headless backend: the picture on the screen,
// through the DAC, as the next free veltrix-NNNN.png of the current
// directory, the same picture veltrix-render draws, and nothing else
// changed.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/scene_state.h"
#include "platform/dac.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/png_output.h"
#include "shell/interactive_loop.h"
#include "shell/screenshot.h"
#include "shell/startup_dialogue.h"
#include "tests/support/test_support.h"

namespace vx {
namespace {

using test::ReadFile;

const std::string kEsc(1, '\x1b');

// RGB bytes of a PNG file, empty if libpng cannot read it (it checks every
// chunk's CRC and the zlib stream's checksum).
std::vector<uint8_t> DecodePng(const std::string& path, int& width, int& height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return rgb;
}

// Where two RGB pictures of 320 columns first differ, for the failure message.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return "first at pixel (" + std::to_string(i / 3 % 320) + ", " + std::to_string(i / 960) + ")";
    return a.size() == b.size() ? "none" : "sizes differ";
}

// Everything a key could have changed.
struct SceneSnapshot {
    int16_t angles[3], spins[3], mode, env, palette, frame_count, frame_rate;
    float zoom;
    std::vector<float> points;
    std::vector<uint8_t> screen, dac;
    int frames;
    bool operator==(const SceneSnapshot&) const = default;
};

SceneSnapshot Snapshot() {
    const Scene& s = scene;
    SceneSnapshot t{{s.angle_x, s.angle_y, s.angle_z}, {s.spin_x, s.spin_y, s.spin_z}, s.render_mode,
                    s.env_mapping, s.current_palette, s.frame_count, s.frame_rate, s.zoom, {}, headless::Screen(),
                    std::vector<uint8_t>(DacEntries(), DacEntries() + 768), headless::FramesShown()};
    for (int i = 1; i <= s.point_count; ++i) t.points.insert(t.points.end(), {s.point_x[i], s.point_y[i], s.point_z[i]});
    return t;
}

// The torus and the default map, the display started, then the keys, one
// per pass, in a fresh directory.
class Screenshot : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/veltrix-shots-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_NE(getcwd(old_dir_, sizeof old_dir_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(old_dir_), 0);
        std::system(("rm -rf '" + dir_ + "'").c_str());
        ResetScene();
        headless::Reset();
    }
    static void Run(const std::vector<std::string>& keys) {
        ResetScene();
        headless::Reset();
        headless::SetQuiet(true);
        RunStartup(test::SourcePath("assets/torus.plg"), test::SourcePath("assets/env09.gif"));
        headless::SetQuiet(false);
        headless::SetClock(0.0f, 0.0f);  // frame_rate stays 0: the marker at column 0
        headless::PushKey("k");
        DisplayStart();
        for (const std::string& k : keys) headless::PushKey(k);
        RunLoop();
    }
    std::string dir_;
    char old_dir_[4096];
};

// veltrix-render's picture of the same state, with the loop's frame-rate
// marks (row 1 every 10 columns to 80, the marker at column 0 of row 0) in
// colour 255 of its DAC.
std::vector<uint8_t> RenderedPicture(const std::string& keys, const std::string& angles, const std::string& dir) {
    const std::string png = dir + "/render.png", dac = dir + "/render.dac";
    const std::string command = std::string("'") + VELTRIX_BINARY_DIR + "/veltrix-render' '" +
                                test::SourcePath("assets/torus.plg") + "' '" + test::SourcePath("assets/env09.gif") +
                                "' --keys " + keys + " --angles " + angles + " --png '" + png + "' --dac '" + dac + "'";
    if (std::system(command.c_str()) != 0) return {};
    int w = 0, h = 0;
    std::vector<uint8_t> rgb = DecodePng(png, w, h);
    const std::string palette = ReadFile(dac);
    if (w != 320 || h != 200 || palette.size() != 768) return {};
    auto mark = [&](int offset) {
        for (int k = 0; k < 3; ++k) rgb[offset * 3 + k] = Dac6To8(static_cast<uint8_t>(palette[255 * 3 + k]));
    };
    for (int x = 0; x <= 80; x += 10) mark(320 + x);
    mark(0);
    return rgb;
}

TEST_F(Screenshot, F12WritesTheNextFreeFileAsVeltrixRenderDrawsIt) {
    // A file already there keeps its number and its contents.
    { std::ofstream("veltrix-0002.png") << "keep"; }
    // Pass 2 shows mode 6 at angles 0; Q then turns x by 1 a pass, so pass 5
    // shows angle 2.
    Run({"6", kKeyF12, "Q", "", kKeyF12, kEsc});
    EXPECT_EQ(ReadFile("veltrix-0002.png"), "keep");
    EXPECT_EQ(headless::Transcript(), "Loading Done!\nPress a key\nveltrix-0001.png\nveltrix-0003.png\n");

    const struct {
        const char* file;
        const char* angles;
    } shots[] = {{"veltrix-0001.png", "0,0,0"}, {"veltrix-0003.png", "2,0,0"}};
    for (const auto& shot : shots) {
        int w = 0, h = 0;
        const std::vector<uint8_t> rgb = DecodePng(shot.file, w, h);
        ASSERT_EQ(w, 320) << shot.file;
        ASSERT_EQ(h, 200) << shot.file;
        const std::vector<uint8_t> expected = RenderedPicture("6", shot.angles, dir_);
        ASSERT_EQ(expected.size(), rgb.size()) << "veltrix-render failed for " << shot.angles;
        EXPECT_TRUE(rgb == expected) << shot.file << " differs from veltrix-render at " << shot.angles << ", "
                                     << FirstDifference(rgb, expected);
    }
}

TEST_F(Screenshot, F12ChangesNothingInTheScene) {
    const std::vector<std::string> with_f12 = {"Q", "6", kKeyF12, "P", "+", kKeyF12, "e", "", kEsc};
    std::vector<std::string> without = with_f12;
    for (std::string& k : without)
        if (k == kKeyF12) k = "";  // a pass without a key
    Run(without);
    const SceneSnapshot plain = Snapshot();
    Run(with_f12);
    const SceneSnapshot shot = Snapshot();
    EXPECT_TRUE(shot == plain);
    EXPECT_EQ(scene.key, kEsc);
    struct stat st;
    EXPECT_EQ(stat("veltrix-0002.png", &st), 0);
}

TEST_F(Screenshot, TheFileIsTheScreenThroughTheDacAsItStands) {
    // Any frame and DAC, not only a rendered one: the PNG decodes to what
    // WriteFramePng writes for them.
    std::vector<uint8_t> frame(64000), dac(768);
    for (int i = 0; i < 64000; ++i) frame[i] = static_cast<uint8_t>(i * 7 + i / 320);
    for (int i = 0; i < 768; ++i) dac[i] = static_cast<uint8_t>(i * 5 % 64);
    std::string error;
    const std::string name = SaveScreenshot(frame.data(), dac.data(), error);
    ASSERT_EQ(name, "veltrix-0001.png") << error;
    ASSERT_TRUE(WriteFramePng("reference.png", frame.data(), dac.data(), 1));
    int w = 0, h = 0, rw = 0, rh = 0;
    const std::vector<uint8_t> rgb = DecodePng(name, w, h);
    const std::vector<uint8_t> reference = DecodePng("reference.png", rw, rh);
    ASSERT_FALSE(rgb.empty());
    EXPECT_TRUE(rgb == reference) << FirstDifference(rgb, reference);

    // A directory that is gone (even root cannot create a file there): no
    // file, a reason naming it, no crash.
    ASSERT_EQ(mkdir("gone", 0700), 0);
    ASSERT_EQ(chdir("gone"), 0);
    ASSERT_EQ(rmdir((dir_ + "/gone").c_str()), 0);
    error.clear();
    EXPECT_EQ(SaveScreenshot(frame.data(), dac.data(), error), "");
    EXPECT_NE(error.find("veltrix-0001.png"), std::string::npos) << error;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
}

// --screenshots DIR: the files go there, numbered as there, the name given
// with the folder; the message over the picture says the same.
TEST_F(Screenshot, FolderOfChoice) {
    ASSERT_EQ(mkdir("shots", 0700), 0);
    { std::ofstream("shots/veltrix-0001.png") << "keep"; }
    SetScreenshotFolder("shots");
    Run({kKeyF12, kEsc});
    SetScreenshotFolder(".");
    EXPECT_EQ(ReadFile("shots/veltrix-0001.png"), "keep");
    struct stat st;
    EXPECT_EQ(stat("shots/veltrix-0002.png", &st), 0);
    EXPECT_NE(stat("veltrix-0001.png", &st), 0);
    EXPECT_EQ(headless::Transcript(), "Loading Done!\nPress a key\nshots/veltrix-0002.png\n");
    ASSERT_FALSE(headless::Messages().empty());
    EXPECT_EQ(headless::Messages().back(), "saved shots/veltrix-0002.png");
}

}  // namespace
}  // namespace vx
