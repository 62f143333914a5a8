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

}  // namespace
}  // namespace vx
