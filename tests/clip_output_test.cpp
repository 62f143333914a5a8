// Video pictures: the frame at a whole scale, centred in the asked size,
// each layout's bytes in its order (BT.709 limited range for YUV); a
// lossless animated WebP holds exactly the turntable's PNG frames, in order,
// with or without worker processes.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <webp/demux.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/support/clip_output.h"
#include "tools/support/clip_picture.h"

namespace {

using vx::ClipPicture;
using vx::ClipPixels;
using vx::test::ReadFile;
using vx::test::RunRender;
using vx::test::ScratchFolder;
using vx::test::SourcePath;
using vx::test::WriteTempFile;

// A plan's empty reason means the size was accepted. The cases use a 320 x 200 frame and cover
// both a size left at 0, where the scale alone decides, and a size given outright.
TEST(ClipPictureTest, TheFrameAtAWholeScaleCentred) {
    struct Case {
        int scale, width, height;
        int want_scale, want_w, want_h, left, top;
        bool fits;
    };
    // With a size given, the scale is the largest whole one that fits both ways: 1920 / 320 is 6
    // but 1080 / 200 is 5, so 5 wins, and (1920 - 1600) / 2 leaves 160 on the left. Margins round
    // down: 333 - 320 = 13 gives 6 on the left and 7 on the right.
    const Case cases[] = {
        {1, 0, 0, 1, 320, 200, 0, 0, true},        // the frame as it is
        {4, 0, 0, 4, 1280, 800, 0, 0, true},       // --scale 4
        {1, 1920, 1080, 5, 1920, 1080, 160, 40, true},   // 1600 x 1000 in the middle
        {1, 333, 211, 1, 333, 211, 6, 5, true},    // odd sizes: the rest goes right and down
        {1, 639, 399, 1, 639, 399, 159, 99, true}, // one short of twice
        {1, 319, 200, 0, 0, 0, 0, 0, false},       // smaller than the frame
        {1, 8192, 4320, 21, 8192, 4320, 736, 60, true},  // 8K
        {1, 8193, 400, 0, 0, 0, 0, 0, false},      // too wide
        {1, 8192, 4321, 0, 0, 0, 0, 0, false},     // too many pixels
    };
    for (const Case& c : cases) {
        ClipPicture p;
        const std::string reason = vx::PlanClipPicture(320, 200, c.scale, c.width, c.height, ClipPixels::kYuv444, p);
        EXPECT_EQ(reason.empty(), c.fits) << c.width << "x" << c.height << ": " << reason;
        // Refused rows hold zeros only to fill the struct; nothing is expected of the plan then.
        if (!c.fits) continue;
        EXPECT_EQ(p.scale, c.want_scale) << c.width << "x" << c.height;
        EXPECT_EQ(p.width, c.want_w);
        EXPECT_EQ(p.height, c.want_h);
        EXPECT_EQ(p.left, c.left);
        EXPECT_EQ(p.top, c.top);
    }
}

TEST(ClipPictureTest, EachLayoutHoldsTheColoursInItsOrder) {
    // Three pixels, indices 1, 2, 1, at scale 2 in an 8 x 4 picture: one
    // column and one row of black before them, one column and one row after.
    const uint8_t frame[3] = {1, 2, 1};
    // 256 palette entries of three 6-bit values, so 63 is full strength and must come out as 255.
    // Index 1 starts at byte 3 and index 2 at byte 6.
    std::vector<uint8_t> dac(768, 0);
    const uint8_t white[3] = {63, 63, 63}, red[3] = {63, 0, 0};
    std::copy(white, white + 3, dac.begin() + 3);
    std::copy(red, red + 3, dac.begin() + 6);
    struct Case {
        ClipPixels pixels;
        uint8_t black[4], first[4], second[4];
    };
    // Bytes stand in the layout's own plane or byte order, so red's 255 comes third in GBR and
    // BGRA but first in RGB. In limited range, red's luma is 16 + 219 x 0.2126, which rounds to
    // 63. The three-byte rows leave their fourth value unread.
    const Case cases[] = {
        {ClipPixels::kYuv444, {16, 128, 128}, {235, 128, 128}, {63, 102, 240}},
        {ClipPixels::kGbr, {0, 0, 0}, {255, 255, 255}, {0, 0, 255}},
        {ClipPixels::kRgb, {0, 0, 0}, {255, 255, 255}, {255, 0, 0}},
        {ClipPixels::kBgra, {0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 255, 255}},
    };
    for (const Case& c : cases) {
        ClipPicture p;
        // Scale 1 is asked for, but the size decides: 8 / 3 gives 2 and 4 / 1 gives 4, so the
        // scale is 2. The 6 x 2 image then leaves a margin of 1 on each side.
        ASSERT_EQ(vx::PlanClipPicture(3, 1, 1, 8, 4, c.pixels, p), "");
        ASSERT_EQ(p.scale, 2);
        const bool planar = c.pixels == ClipPixels::kYuv444 || c.pixels == ClipPixels::kGbr;
        const int n = c.pixels == ClipPixels::kBgra ? 4 : 3;
        // Filled with 7, a value no case expects, so that a byte the conversion leaves unwritten
        // is caught.
        std::vector<uint8_t> out(vx::ClipPictureBytes(p), 7);
        ASSERT_EQ(out.size(), static_cast<size_t>(8 * 4 * n));
        vx::ConvertClipPicture(frame, 3, 1, dac.data(), p, out.data());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool inside = y >= 1 && y <= 2 && x >= 1 && x <= 6;
                // (x - 1) / 2 takes off the margin and the scale: columns 1 and 2 show frame pixel
                // 0, 3 and 4 pixel 1, 5 and 6 pixel 2.
                const uint8_t* want = !inside ? c.black : frame[(x - 1) / 2] == 1 ? c.first : c.second;
                for (int k = 0; k < n; ++k) {
                    // A plane is 8 x 4 = 32 bytes. For x = 3, y = 1, k = 2, the planar position is
                    // 64 + 8 + 3 = 75, and the packed one with three bytes a pixel is 11 x 3 + 2 =
                    // 35.
                    const size_t at = planar ? static_cast<size_t>(k * 32 + y * 8 + x)
                                             : static_cast<size_t>((y * 8 + x) * n + k);
                    EXPECT_EQ(out[at], want[k]) << "layout " << static_cast<int>(c.pixels) << " at " << x << ","
                                                << y << " byte " << k;
                }
            }
    }
}


// A PNG's pixels as RGB (libpng's simplified reader); empty if it cannot
// be read.
std::vector<uint8_t> PngRgb(const std::string& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // The format must be set before PNG_IMAGE_SIZE, which works out the buffer size from it.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, the same arrangement WebpFrames builds, so the
    // two vectors can be compared directly.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return rgb;
}

// Every frame of an animated WebP as RGB.
std::vector<std::vector<uint8_t>> WebpFrames(const std::string& bytes, int& width, int& height) {
    std::vector<std::vector<uint8_t>> frames;
    // This only points into the string, so the bytes must outlive the decoder.
    WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    // No frames and an untouched size on failure; the caller's check of the frame count catches
    // it.
    if (!decoder) return frames;
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    width = static_cast<int>(info.canvas_width);
    height = static_cast<int>(info.canvas_height);
    uint8_t* rgba = nullptr;
    int timestamp = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder) && WebPAnimDecoderGetNext(decoder, &rgba, &timestamp)) {
        std::vector<uint8_t> rgb;
        // The decoder owns the canvas and reuses it for the next frame, so the pixels are copied
        // out now, without the alpha byte that the PNG side lacks.
        for (int i = 0; i < width * height; ++i) rgb.insert(rgb.end(), rgba + 4 * i, rgba + 4 * i + 3);
        frames.push_back(std::move(rgb));
    }
    WebPAnimDecoderDelete(decoder);
    return frames;
}

TEST(ClipOutputTest, LosslessWebpHoldsThePngFramesInOrder) {
    const std::string& t = ScratchFolder();
    const std::string common = "torus env09 --keys 0 --angles 5,6,7 --spin 3,-2,7 --turntable 9 --scale 2 ";
    // The PNG frames are written once, by a single job, and serve as the reference for both WebP
    // runs.
    ASSERT_EQ(RunRender(common + "--png-frames $T/clip-%d.png --jobs 1"), 0);
    for (const char* jobs : {"1", "3"}) {
        // Both runs write the same file, so a failed run must stop the test before the earlier
        // clip is read in its place.
        ASSERT_EQ(RunRender(common + "--video $T/clip.webp --jobs " + jobs), 0) << jobs;
        int width = 0, height = 0;
        const auto frames = WebpFrames(ReadFile(t + "/clip.webp"), width, height);
        // The count is asserted first because the loop below indexes nine frames without checking.
        ASSERT_EQ(frames.size(), 9u) << jobs << " jobs";
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 400);
        for (int k = 0; k < 9; ++k) {
            int w = 0, h = 0;
            const std::vector<uint8_t> want = PngRgb(t + "/clip-" + std::to_string(k) + ".png", w, h);
            // An unreadable PNG gives an empty vector and stops here, with its frame number.
            ASSERT_EQ(want.size(), frames[static_cast<size_t>(k)].size()) << "frame " << k;
            EXPECT_TRUE(want == frames[static_cast<size_t>(k)]) << "frame " << k << " with " << jobs << " jobs";
        }
    }
}

}  // namespace
