// The six colour tables and SetPalette.
#pragma once

#include <cstdint>

namespace vx {

// Loads palette n (1..6) into the DAC through the port protocol; any other
// number loads nothing. Palette 5 is map_palette.
void SetPalette(int16_t n);

}  // namespace vx
