#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/frame_present.h"

namespace vx {
namespace {

// Every index through a DAC whose entries differ, at every position of a
// 16-pixel group, and the 6-bit to 8-bit scaling at its ends.
TEST(FramePresent, EveryIndexThroughTheDac) {
    std::vector<uint8_t> dac(768);
    for (int i = 0; i < 256; ++i) {
        dac[3 * i] = static_cast<uint8_t>(i & 63);
        dac[3 * i + 1] = static_cast<uint8_t>((i * 7) & 63);
        dac[3 * i + 2] = static_cast<uint8_t>(63 - (i & 63));
    }
    std::vector<uint8_t> frame(64000);
    for (size_t k = 0; k < frame.size(); ++k) frame[k] = static_cast<uint8_t>(k * 37 + k / 320);
    std::vector<uint32_t> pixels(64000, 0x12345678u);
    ExpandFrame(frame.data(), dac.data(), pixels.data());
    auto up = [](uint32_t c) { return (c << 2) | (c >> 4); };
    for (size_t k = 0; k < frame.size(); ++k) {
        const int i = frame[k];
        const uint32_t want = 0xFF000000u | up(dac[3 * i]) << 16 | up(dac[3 * i + 1]) << 8 | up(dac[3 * i + 2]);
        ASSERT_EQ(pixels[k], want) << "pixel " << k;
    }
    EXPECT_EQ(up(63), 255u);
    EXPECT_EQ(up(32), 130u);
}

TEST(FramePresent, BlackAndWhite) {
    std::vector<uint8_t> dac(768, 0);
    dac[3 * 255] = dac[3 * 255 + 1] = dac[3 * 255 + 2] = 63;
    std::vector<uint8_t> frame(64000, 0);
    frame[0] = frame[63999] = 255;
    std::vector<uint32_t> pixels(64000);
    ExpandFrame(frame.data(), dac.data(), pixels.data());
    EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[1], 0xFF000000u);
    EXPECT_EQ(pixels[63999], 0xFFFFFFFFu);
}

// Scaled pictures take the nearest source pixel (column x * 320 / width,
// row y * 200 / height): at 1:1 the frame itself, and at a size that is no
// multiple of it each output pixel from its source, past the rows of a
// pitch wider than the picture untouched.
TEST(FramePresent, ScaledPictureTakesTheNearestPixel) {
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010203);
    std::vector<uint8_t> frame(64000);
    for (size_t k = 0; k < frame.size(); ++k) frame[k] = static_cast<uint8_t>(k * 37 + k / 320);
    struct Size {
        int width, height, pitch;
    };
    for (const Size& size : {Size{320, 200, 320}, Size{960, 720, 960}, Size{333, 250, 340}, Size{100, 75, 101}}) {
        std::vector<uint32_t> out(static_cast<size_t>(size.pitch) * size.height, 0x12345678u);
        ScaleFrame(frame.data(), colours, out.data(), size.pitch, size.width, size.height);
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.pitch; ++x) {
                const uint32_t got = out[static_cast<size_t>(y) * size.pitch + x];
                const uint32_t want =
                    x < size.width ? colours[frame[320 * (y * 200 / size.height) + x * 320 / size.width]] : 0x12345678u;
                ASSERT_EQ(got, want) << size.width << "x" << size.height << " at " << x << "," << y;
            }
    }
}

}  // namespace
}  // namespace vx
