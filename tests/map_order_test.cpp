// Pictures made into maps interpolate: the bilinear modes blend palette
// indices, so a map's palette must keep neighbouring indices neighbouring
// colours. Measured on the frames as a user sees them: the mean colour
// difference between neighbouring pixels of a bilinear frame stays near
// that of the nearest-texel frame of the same view, for a smooth gradient
// and a photo-like picture, from PNG, JPEG and WebP files.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/scene_state.h"
#include "image/map_from_picture.h"
#include "image/palette_order.h"
#include "platform/dac.h"
#include "platform/headless.h"
#include "render/render_frame.h"
#include "shell/interactive_loop.h"
#include "shell/startup_dialogue.h"
#include "tests/support/test_support.h"

namespace vx {
namespace {

using Bytes = std::vector<uint8_t>;
// Both test pictures are squares of this side, so pixel coordinates run 0 to 255 and the centre
// falls at 127.5.
constexpr int kSize = 256;

// Grey, dark in the middle, light at the rim.
Bytes RadialGradient() {
    Bytes rgb;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // A corner lies 180.3 from the centre, so r stops at about 0.996 there and the greys
            // run from 1 in the middle to 254 in the corners.
            const double r = std::hypot(x - 127.5, y - 127.5) / 181.0;
            const auto g = static_cast<uint8_t>(std::lround(255 * std::min(1.0, r)));
            rgb.insert(rgb.end(), {g, g, g});
        }
    return rgb;
}

// Value noise: a lattice of random values, smoothly interpolated.
class Noise {
public:
    // The lattice has one point more than cells along each axis, because At reads the points at ix
    // + 1 and iy + 1 even in the last cell. A given seed gives the same values on every run.
    Noise(int cells, uint32_t seed) : cells_(cells), values_((cells + 1) * (cells + 1)) {
        for (double& v : values_) {
            seed = seed * 1664525u + 1013904223u;
            // Dropping the low 8 bits leaves 24, and dividing by 2^24 puts the value in 0 up to
            // but not including 1.
            v = (seed >> 8) / 16777216.0;
        }
    }
    double At(double x, double y) const {  // x, y in 0..1
        const double fx = x * cells_, fy = y * cells_;
        // At x = 1 the cell index would be cells_, one too far. Held at cells_ - 1, it leaves a
        // fraction of 1, which selects the last lattice column exactly.
        const int ix = std::min(cells_ - 1, static_cast<int>(fx)), iy = std::min(cells_ - 1, static_cast<int>(fy));
        // The curve is flat at 0 and 1, so neighbouring cells meet without a crease; t = 0.25
        // gives 0.156.
        const auto smooth = [](double t) { return t * t * (3 - 2 * t); };
        const double tx = smooth(fx - ix), ty = smooth(fy - iy);
        const auto v = [this](int i, int j) { return values_[i + (cells_ + 1) * j]; };
        return (v(ix, iy) * (1 - tx) + v(ix + 1, iy) * tx) * (1 - ty) +
               (v(ix, iy + 1) * (1 - tx) + v(ix + 1, iy + 1) * tx) * ty;
    }

private:
    int cells_;
    std::vector<double> values_;
};

// A landscape: sky over a wooded hill with red flowers, earth in front;
// hue, lightness and the edges between from smooth noise, as in a photo.
Bytes PhotoLike() {
    // The arguments are cells per side and seed: more cells give finer detail, and the differing
    // seeds keep the fields unrelated.
    const Noise ridge(6, 1), cloud(8, 2), leaf(24, 3), leaf_hue(7, 4), bloom(12, 5), soil(20, 6), edge(5, 7);
    Bytes rgb;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const double u = x / (kSize - 1.0), v = y / (kSize - 1.0);
            const auto mix = [](const std::array<double, 3>& a, const std::array<double, 3>& b, double t) {
                return std::array<double, 3>{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t,
                                             a[2] + (b[2] - a[2]) * t};
            };
            std::array<double, 3> c;
            // The noise lies in 0..1, so horizon stays in 0.3..0.5 and ground in 0.7..0.8. The
            // bands therefore never cross, and v / horizon below never divides by zero.
            const double horizon = 0.3 + 0.2 * ridge.At(u, v * 0.1), ground = 0.7 + 0.1 * edge.At(u, 0.5);
            if (v < horizon) {
                c = mix({60, 110, 190}, {175, 205, 230}, v / horizon);
                // Cloud noise up to 0.55 leaves the sky as it is; above that the white share grows
                // to at most 0.81.
                c = mix(c, {235, 235, 240}, std::max(0.0, cloud.At(u, v) - 0.55) * 1.8);
            } else if (v < ground) {
                const double light = 0.45 + 0.8 * leaf.At(u, v);
                c = mix({40, 95, 35}, {110, 120, 40}, leaf_hue.At(u, v));
                for (double& k : c) k *= light;
                // Flowers begin at a bloom of 0.68 and are fully red from about 0.85. They are
                // mixed in after the light factor, so leaf shading doesn't darken them.
                c = mix(c, {200, 40, 50}, std::clamp((bloom.At(u, v) - 0.68) * 6.0, 0.0, 1.0));
            } else {
                c = mix({95, 65, 40}, {150, 110, 70}, soil.At(u, v));
            }
            for (double k : c) rgb.push_back(static_cast<uint8_t>(std::lround(std::clamp(k, 0.0, 255.0))));
        }
    return rgb;
}

// The image writer may deliver a file in several pieces, so each call adds to the string passed as
// context instead of replacing it.
void Append(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<char*>(data), size);
}

std::string Encoded(const std::string& format, const Bytes& rgb) {
    std::string out;
    if (format == "png") stbi_write_png_to_func(Append, &out, kSize, kSize, 3, rgb.data(), 3 * kSize);
    if (format == "jpg") stbi_write_jpg_to_func(Append, &out, kSize, kSize, 3, rgb.data(), 90);
    if (format == "webp") {
        uint8_t* encoded = nullptr;
        // The encoder allocates the output itself, so the bytes are copied into the string before
        // WebPFree releases them.
        const size_t size = WebPEncodeRGB(rgb.data(), kSize, kSize, 3 * kSize, 90, &encoded);
        out.assign(reinterpret_cast<char*>(encoded), size);
        WebPFree(encoded);
    }
    return out;
}

// Holds copies of the palette indices and the 256 three-byte colour entries, so a frame can still
// be compared after later ones are drawn.
struct Frame {
    Bytes index;
    Bytes dac;
};

Frame Draw(const std::string& keys, int x, int y, int z) {
    for (char k : keys) ApplyKey(std::string(1, k));
    // Clearing first leaves index 0 wherever nothing is drawn, which is how Roughness tells
    // background from object.
    std::memset(scene.frame_buffer.data(), 0, kFrameBytes);
    // render_mode is read after the keys have been applied, so a mode change made by them takes
    // effect in this frame.
    RenderFrame(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z), 160, 100,
                scene.render_mode);
    return {Bytes(scene.frame_buffer.data(), scene.frame_buffer.data() + kFrameBytes),
            Bytes(DacEntries(), DacEntries() + 768)};
}

// Mean colour distance between each pixel and its right and lower
// neighbours, over the pairs that both frames draw.
double Roughness(const Frame& f, const Frame& mask_a, const Frame& mask_b) {
    double sum = 0;
    long pairs = 0;
    // Requiring both masks makes two frames compare over the same pixel pairs, so a difference in
    // coverage can't shift the mean.
    const auto drawn = [&](int p) { return mask_a.index[p] != 0 && mask_b.index[p] != 0; };
    for (int y = 0; y + 1 < 200; ++y)
        for (int x = 0; x + 1 < 320; ++x) {
            const int p = x + 320 * y;
            for (int q : {p + 1, p + 320}) {
                if (!drawn(p) || !drawn(q)) continue;
                double d2 = 0;
                for (int c = 0; c < 3; ++c) {
                    // Indices are turned into colours before subtracting, since the distance
                    // between indices says nothing about what is seen. Entries (10,10,10) and
                    // (13,14,10) are 5 apart.
                    const double d = f.dac[3 * f.index[p] + c] - f.dac[3 * f.index[q] + c];
                    d2 += d * d;
                }
                sum += std::sqrt(d2);
                ++pairs;
            }
        }
    // With no pair to compare the result is 0, which the EXPECT_GT checks in the test then report.
    return pairs ? sum / pairs : 0.0;
}

TEST(MapOrder, BilinearFramesAreAboutAsSmoothAsNearestTexelFrames) {
    struct Picture {
        const char* name;
        Bytes rgb;
    };
    const Picture pictures[] = {{"radial gradient", RadialGradient()}, {"photo", PhotoLike()}};
    for (const Picture& picture : pictures)
        for (const std::string format : {"png", "jpg", "webp"}) {
            SCOPED_TRACE(std::string(picture.name) + " as " + format);
            const std::string map = test::WriteTempFile(std::string("map.") + format, Encoded(format, picture.rgb));
            headless::Reset();
            headless::SetQuiet(true);
            ResetScene();
            RunStartup(test::SourcePath("assets/torus.plg"), map);
            for (const auto& view : {std::array{30, 20, 10}, std::array{300, 40, 200}}) {
                const Frame env = Draw("7", view[0], view[1], view[2]);
                EXPECT_EQ(env.dac[0] | env.dac[1] | env.dac[2], 0) << "the background is black";
                const Frame env_bilinear = Draw("8", view[0], view[1], view[2]);
                const Frame tex = Draw("9", view[0], view[1], view[2]);
                const Frame tex_bilinear = Draw("0", view[0], view[1], view[2]);
                // Both calls get the same two masks, nearest and bilinear, so r7 and r8 differ
                // only through the colours.
                const double r7 = Roughness(env, env, env_bilinear), r8 = Roughness(env_bilinear, env, env_bilinear);
                const double r9 = Roughness(tex, tex, tex_bilinear), r0 = Roughness(tex_bilinear, tex, tex_bilinear);
                std::printf("%-16s %-4s view %3d,%3d,%3d: mode 7 %.3f mode 8 %.3f (%.2fx), mode 9 %.3f mode 0 %.3f "
                            "(%.2fx)\n",
                            picture.name, format.c_str(), view[0], view[1], view[2], r7, r8, r8 / r7, r9, r0, r0 / r9);
                EXPECT_GT(r7, 0.0);
                // A blended index lands between two texel indices. If the palette order were
                // scattered, it would show an unrelated colour and push this ratio up.
                EXPECT_LE(r8, 1.5 * r7);
                EXPECT_GT(r9, 0.0);
                EXPECT_LE(r0, 1.5 * r9);
            }
        }
}

// The order itself: black first, every colour once.
TEST(MapOrder, DarkestFirstEveryColourOnce) {
    const std::vector<std::vector<uint8_t>> palettes = {
        {},
        {7, 7, 7},
        {200, 10, 10, 0, 0, 0, 10, 200, 10, 0, 0, 0},  // two blacks: the first goes first
        [] {
            std::vector<uint8_t> rgb;
            // The products wrap at 256, scattering red and green, while 255 - k differs for each k
            // and so keeps all 256 colours distinct.
            for (int k = 0; k < 256; ++k)
                rgb.insert(rgb.end(), {static_cast<uint8_t>(k * 97), static_cast<uint8_t>(k * 31 + 5),
                                       static_cast<uint8_t>(255 - k)});
            return rgb;
        }(),
    };
    for (const auto& rgb : palettes) {
        const std::vector<int> order = NeighbourOrder(rgb, nullptr, 0);
        const size_t n = rgb.size() / 3;
        ASSERT_EQ(order.size(), n);
        // Sorted, the order must read 0, 1, 2 and so on, which proves that no colour is lost or
        // repeated.
        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (size_t k = 0; k < n; ++k) EXPECT_EQ(sorted[k], static_cast<int>(k));
        for (size_t k = 0; k < n; ++k) {
            // Integer brightness weights adding up to 1000: (200,10,10) gives 66810 and
            // (10,200,10) gives 121530, so black with 0 must lead.
            const auto lum = [&rgb](int c) { return 299 * rgb[3 * c] + 587 * rgb[3 * c + 1] + 114 * rgb[3 * c + 2]; };
            EXPECT_LE(lum(order[0]), lum(static_cast<int>(k)));
        }
    }
    // Entries 1 and 3 are both black and would both pass the brightness check; this pins the tie
    // to the earlier one.
    EXPECT_EQ(NeighbourOrder({200, 10, 10, 0, 0, 0, 10, 200, 10, 0, 0, 0}, nullptr, 0)[0], 1);
}

// A grey ramp in a shuffled order comes back as a ramp.
TEST(MapOrder, ShuffledRampBecomesARamp) {
    std::vector<uint8_t> rgb;
    for (int k = 0; k < 256; ++k) {
        // 167 is odd, so k * 167 % 256 takes each grey exactly once: 0, 167, 78 and so on.
        const auto g = static_cast<uint8_t>(k * 167 % 256);
        rgb.insert(rgb.end(), {g, g, g});
    }
    const std::vector<int> order = NeighbourOrder(rgb, nullptr, 0);
    // Position k must hold grey k itself, so the ramp has to rise from black without a gap or a
    // reversal.
    for (int k = 0; k < 256; ++k) ASSERT_EQ(rgb[3 * order[k]], k) << k;
}

}  // namespace
}  // namespace vx
