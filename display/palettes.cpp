// The six colour tables, written to the DAC entry by entry through the ports.
#include "display/palettes.h"

#include <cmath>

#include "core/scene_state.h"
#include "platform/dac.h"
#if defined(VX_NATIVE_TABLES)
#include "native_tables.h"
#endif

namespace vx {
namespace {

void WriteEntry(int i, int r, int g, int b) {
    DacWriteIndex(static_cast<uint8_t>(i));
    DacWriteData(static_cast<uint8_t>(r));
    DacWriteData(static_cast<uint8_t>(g));
    DacWriteData(static_cast<uint8_t>(b));
}

// Quotient first, then times the entry number, in double: the ties of the
// ramps (115 of palette 4 just below 31.5, 240 exactly 31.5) depend on it.
int Ramp(double quotient, int i) { return static_cast<int>(std::nearbyint(quotient * i)); }

void GreyRamp() {
    for (int i = 0; i <= 255; ++i) {
        const int level = Ramp(63.0 / 255.0, i);
        WriteEntry(i, level, level, level);
    }
}

// Palettes 2 to 4: a ramp to a, a ramp of the other components to b, then
// white. Entries a and b are written by two loops, with the same value.
void TwoStepRamp(int a, int b, bool blue_follows_red) {
    for (int i = 0; i <= a; ++i) {
        const int level = Ramp(63.0 / a, i);
        WriteEntry(i, level, 0, blue_follows_red ? level : 0);
    }
    for (int i = a; i <= b; ++i) {
        const int level = Ramp(63.0 / 20.0, i - a);
        WriteEntry(i, 63, level, blue_follows_red ? 63 : level);
    }
    for (int i = b; i <= 255; ++i) WriteEntry(i, 63, 63, 63);
}

void MapColours() {
    DacReadIndex(0);
    DacWriteIndex(0);
    const Table<uint8_t>& p = scene.map_palette;
    for (size_t i = 1; i <= 768; ++i) DacWriteData(i < p.size() ? p[i] : 0);
}

// Dark copper with a white highlight. 3.14, not pi: six entries depend on it.
void Copper() {
#if defined(VX_NATIVE_TABLES)
    // Where cos and pow are not glibc's: the entries the native build made.
    for (int i = 0; i <= 255; ++i) WriteEntry(i, kNativeCopper[i][0], kNativeCopper[i][1], kNativeCopper[i][2]);
    return;
#endif
    for (float x = 0.0f; x <= 255.0f; x += 1.0f) {
        const double d = std::cos(((255.0 - x) / 512.0) * 3.14);
        const double h = 40.0 * std::pow(d, 150);
        int level[3];
        const double multiplier[3] = {40.0, 20.0, 17.0};
        for (int k = 0; k < 3; ++k) {
            const double v = std::floor(multiplier[k] * d + h);
            level[k] = v > 63.0 ? 63 : static_cast<int>(v);
        }
        WriteEntry(static_cast<int>(x), level[0], level[1], level[2]);
    }
}

}  // namespace

void SetPalette(int16_t n) {
    switch (n) {
        case 1: GreyRamp(); break;
        case 2: TwoStepRamp(225, 245, true); break;
        case 3: TwoStepRamp(225, 245, false); break;
        case 4: TwoStepRamp(230, 250, true); break;
        case 5: MapColours(); break;
        case 6: Copper(); break;
        default: break;  // any other number loads nothing
    }
}

uint8_t ShadingEntryOfLevel(int level) {
    level = level < 0 ? 0 : level > kMostShadingLevel ? kMostShadingLevel : level;
    int i = 0;
    while (Ramp(63.0 / 230.0, i) < level) ++i;
    return static_cast<uint8_t>(i);
}

}  // namespace vx
