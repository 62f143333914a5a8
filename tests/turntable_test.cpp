// Turntables: the angles advance as the viewer's loop advances them, the
// frame pattern admits one number and nothing else, and the GIF read back
// with giflib holds exactly the frames and colours that --raw and --dac give
// for the same angles, whatever the number of worker processes.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "platform/png_output.h"
#include "tools/support/turntable.h"

namespace {

using vx::TurntableAngles;
using vx::test::SourcePath;
using vx::test::WriteTempFile;
using vx::test::ReadFile;

const std::string& Scratch() {
    static const std::string dir = [] {
        const std::string marker = WriteTempFile("marker", "");
        return marker.substr(0, marker.rfind('/'));
    }();
    return dir;
}

// veltrix-render ARGS in assets/; $T names the scratch folder. The status.
int Render(const std::string& args) {
    std::string expanded = args;
    for (size_t at; (at = expanded.find("$T")) != std::string::npos;) expanded.replace(at, 2, Scratch());
    const std::string command = "cd '" + SourcePath("assets") + "' && '" + std::string(VELTRIX_BINARY_DIR) +
                                "/veltrix-render' " + expanded + " </dev/null";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string AnglesText(const TurntableAngles& a) {
    return std::to_string(a.x) + "," + std::to_string(a.y) + "," + std::to_string(a.z);
}

TEST(TurntableTest, AnglesAdvanceAsTheLoopDoes) {
    struct Case {
        TurntableAngles start, spin;
        TurntableAngles second, third;
    };
    const Case cases[] = {
        {{0, 0, 0}, {-1, 361, 720}, {359, 1, 0}, {358, 2, 0}},
        {{10, 20, 30}, {2, 3, 5}, {12, 23, 35}, {14, 26, 40}},
        {{359, 0, 180}, {1, -360, 180}, {0, 0, 0}, {1, 0, 180}},
        {{359, 0, 1}, {-32768, 32767, -1}, {351, 7, 0}, {343, 14, 359}},
    };
    for (const Case& c : cases) {
        const std::vector<TurntableAngles> a = vx::AdvanceTurntable(c.start, c.spin, 3);
        ASSERT_EQ(a.size(), 3u);
        EXPECT_EQ(AnglesText(a[0]), AnglesText(c.start));
        EXPECT_EQ(AnglesText(a[1]), AnglesText(c.second));
        EXPECT_EQ(AnglesText(a[2]), AnglesText(c.third));
    }
    EXPECT_TRUE(vx::AdvanceTurntable({}, {1, 1, 1}, 0).empty());
}

TEST(TurntableTest, FramePatternTakesOneNumberAndNothingElse) {
    const char* accepted[] = {"f%d.png", "out/frame-%04d.png", "%d", "100%%-%03d.png", "%-5d.png", "%+.3i", "%u",
                              "% 2d", "%99d"};
    for (const char* p : accepted) {
        std::string reason;
        EXPECT_TRUE(vx::CheckFramePattern(p, reason)) << p << ": " << reason;
    }
    const char* refused[] = {"", "f.png", "%s.png", "%d%d", "%d-%n", "%ld", "%hhd", "%*d", "%1$d", "%100d",
                             "%.100d", "%x", "%", "frame%", "%%d", "%d%", "%#d", "%'d", "%5.5.5d", "%c"};
    for (const char* p : refused) {
        std::string reason;
        EXPECT_FALSE(vx::CheckFramePattern(p, reason)) << p;
        EXPECT_FALSE(reason.empty()) << p;
    }
    std::string reason;
    EXPECT_FALSE(vx::CheckFramePattern(std::string("a%d\0%s", 6), reason));
    EXPECT_EQ(vx::FrameFileName("out/frame-%04d.png", 7), "out/frame-0007.png");
    EXPECT_EQ(vx::FrameFileName("100%%-%d", 99999), "100%-99999");
    EXPECT_EQ(vx::FrameFileName("%-3d|", 5), "5  |");
}

// One GIF of the torus under environment mapping, spin set by --spin and,
// for a second run, by the keys.
struct GifCase {
    const char* keys;
    const char* spin;  // nullptr: the spin the keys set
    TurntableAngles start, spin_rate;
    int frames, delay;
};

TEST(TurntableTest, GifHoldsTheFramesAndColoursOfRaw) {
    const GifCase cases[] = {
        {"7", "2,3,-5", {10, 20, 30}, {2, 3, -5}, 5, 7},
        {"6QQWDDD", nullptr, {350, 0, 1}, {2, 1, -3}, 4, 4},
    };
    const std::string& t = Scratch();
    for (const GifCase& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string args = std::string("torus env09 --keys ") + c.keys + " --angles " + AnglesText(c.start) +
                           " --turntable " + std::to_string(c.frames) + " --gif $T/t.gif --jobs 2";
        if (c.spin) args += std::string(" --spin ") + c.spin + " --delay " + std::to_string(c.delay);
        ASSERT_EQ(Render(args), 0);

        int error = 0;
        GifFileType* gif = DGifOpenFileName((t + "/t.gif").c_str(), &error);
        ASSERT_NE(gif, nullptr) << GifErrorString(error);
        ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
        EXPECT_EQ(gif->SWidth, 320);
        EXPECT_EQ(gif->SHeight, 200);
        ASSERT_EQ(gif->ImageCount, c.frames);
        ASSERT_NE(gif->SColorMap, nullptr);
        ASSERT_EQ(gif->SColorMap->ColorCount, 256);

        // Looping for ever: the application block before the first frame.
        bool loops = false;
        const SavedImage& first = gif->SavedImages[0];
        for (int e = 0; e + 1 < first.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = first.ExtensionBlocks[e];
            const ExtensionBlock& next = first.ExtensionBlocks[e + 1];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::string(reinterpret_cast<const char*>(b.Bytes), 11) == "NETSCAPE2.0")
                loops = next.ByteCount == 3 && next.Bytes[0] == 1 && next.Bytes[1] == 0 && next.Bytes[2] == 0;
        }
        EXPECT_TRUE(loops);

        const std::vector<TurntableAngles> angles = vx::AdvanceTurntable(c.start, c.spin_rate, c.frames);
        for (int k = 0; k < c.frames; ++k) {
            SCOPED_TRACE(k);
            GraphicsControlBlock gcb{};
            ASSERT_EQ(DGifSavedExtensionToGCB(gif, k, &gcb), GIF_OK);
            EXPECT_EQ(gcb.DelayTime, c.delay);
            const SavedImage& image = gif->SavedImages[k];
            ASSERT_EQ(image.ImageDesc.Width, 320);
            ASSERT_EQ(image.ImageDesc.Height, 200);
            EXPECT_EQ(image.ImageDesc.ColorMap, nullptr);
            // Frames 0, 1 and the last against single frames at their angles.
            if (k > 1 && k + 1 < c.frames) continue;
            ASSERT_EQ(Render(std::string("torus env09 --keys ") + c.keys + " --angles " + AnglesText(angles[k]) +
                             " --raw $T/k.raw --dac $T/k.dac"),
                      0);
            const std::string raw = ReadFile(t + "/k.raw");
            ASSERT_EQ(raw.size(), 64000u);
            EXPECT_TRUE(std::equal(raw.begin(), raw.end(), reinterpret_cast<const char*>(image.RasterBits)));
            if (k == 0) {
                EXPECT_NE(raw.find_first_not_of('\0'), std::string::npos);
                const std::string dac = ReadFile(t + "/k.dac");
                ASSERT_EQ(dac.size(), 768u);
                for (int i = 0; i < 256; ++i) {
                    const GifColorType& colour = gif->SColorMap->Colors[i];
                    EXPECT_EQ(colour.Red, vx::Dac6To8(static_cast<uint8_t>(dac[3 * i]))) << i;
                    EXPECT_EQ(colour.Green, vx::Dac6To8(static_cast<uint8_t>(dac[3 * i + 1]))) << i;
                    EXPECT_EQ(colour.Blue, vx::Dac6To8(static_cast<uint8_t>(dac[3 * i + 2]))) << i;
                }
            }
        }
        DGifCloseFile(gif, &error);
    }
}

// The same bytes from one process and from several workers: the GIF and
// every PNG frame. 300 frames cross the workers' batches of 256.
TEST(TurntableTest, WorkersWriteTheSameBytesAsOneProcess) {
    const std::string& t = Scratch();
    const std::string common = "torus env09 --keys 0 --angles 5,6,7 --spin 3,-2,7 ";
    ASSERT_EQ(Render(common + "--turntable 300 --gif $T/one.gif --jobs 1"), 0);
    ASSERT_EQ(Render(common + "--turntable 300 --gif $T/four.gif --jobs 4"), 0);
    const std::string one = ReadFile(t + "/one.gif");
    EXPECT_GT(one.size(), 300u * 1000u);
    EXPECT_TRUE(one == ReadFile(t + "/four.gif"));

    ASSERT_EQ(Render(common + "--turntable 12 --png-frames $T/one-%02d.png --scale 2 --jobs 1"), 0);
    ASSERT_EQ(Render(common + "--turntable 12 --png-frames $T/four-%02d.png --scale 2 --jobs 4"), 0);
    for (int k = 0; k < 12; ++k) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%02d.png", k);
        const std::string png = ReadFile(t + "/one-" + suffix);
        ASSERT_FALSE(png.empty()) << suffix;
        EXPECT_TRUE(png == ReadFile(t + "/four-" + suffix)) << suffix;
    }
    EXPECT_TRUE(ReadFile(t + "/four-12.png").empty());  // exactly the frames asked for
    // Frame 0 is the single frame's PNG at the same angles and scale.
    ASSERT_EQ(Render("torus env09 --keys 0 --angles 5,6,7 --png $T/single.png --scale 2"), 0);
    EXPECT_TRUE(ReadFile(t + "/single.png") == ReadFile(t + "/one-00.png"));
}

}  // namespace
