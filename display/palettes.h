// The six colour tables and SetPalette.
#pragma once

#include <cstdint>

namespace vx {

// Loads palette n (1..6) into the DAC through the port protocol; any other
// number loads nothing. Palette 5 is map_palette.
void SetPalette(int16_t n);

// The shading modes' palette (4) ramps red and blue up through the levels
// 0..63 over entries 0..229 before it turns to white. The first entry of
// that ramp at `level` (held in 0..63): 0 for 0, 2 for 1, 229 for 63.
constexpr int kMostShadingLevel = 63;
uint8_t ShadingEntryOfLevel(int level);

}  // namespace vx
