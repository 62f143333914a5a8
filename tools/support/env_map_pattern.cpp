#include "tools/support/env_map_pattern.h"

#include <algorithm>
#include <cmath>

namespace vx {
namespace {

struct RampPoint {
    int index;
    double r, g, b;
};

// Deep blue at the rim through violet and copper to white at the centre.
// Neighbouring indices differ by a few 8-bit steps at most, so the blend of
// indices in the bilinear modes reads as a blend of colours.
constexpr RampPoint kRamp[] = {
    {0, 6, 8, 24},       {60, 18, 40, 110},    {120, 90, 70, 160}, {170, 200, 100, 90},
    {215, 250, 180, 90}, {245, 255, 240, 200}, {255, 255, 255, 255},
};

uint8_t Channel(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

GifPicture MakeEnvMapPicture() {
    GifPicture p;
    p.width = p.height = kEnvMapSide;
    p.colours.resize(768);
    for (int i = 0; i < 256; ++i) {
        int k = 0;
        while (kRamp[k + 1].index < i) ++k;
        const RampPoint& a = kRamp[k];
        const RampPoint& b = kRamp[k + 1];
        const double t = static_cast<double>(i - a.index) / (b.index - a.index);
        p.colours[3 * i] = Channel(a.r + (b.r - a.r) * t);
        p.colours[3 * i + 1] = Channel(a.g + (b.g - a.g) * t);
        p.colours[3 * i + 2] = Channel(a.b + (b.b - a.b) * t);
    }
    // The mapping modes centre the map at texel 32 with radius 32.
    const double centre = kEnvMapSide / 2.0;
    p.pixels.resize(kEnvMapSide * kEnvMapSide);
    for (int y = 0; y < kEnvMapSide; ++y)
        for (int x = 0; x < kEnvMapSide; ++x) {
            const double r = std::hypot(x - centre, y - centre) / centre;
            const double light = std::pow(std::max(0.0, 1.0 - r), 1.25);
            p.pixels[y * kEnvMapSide + x] = Channel(255.0 * light);
        }
    return p;
}

}  // namespace vx
