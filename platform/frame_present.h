// The frame as the screen shows it: palette indices through the DAC into
// 32-bit pixels, for a window's streaming texture.
#pragma once

#include <cstdint>

namespace vx {

// Writes the 64000 pixels of `frame` (palette indices, row after row) as
// ARGB8888 values (0xFFRRGGBB: alpha in the top byte, blue in the lowest;
// SDL_PIXELFORMAT_ARGB8888) to pixels[0..63999], rows 1280 bytes apart.
// Each 6-bit DAC component c (dac: 768 bytes, entry 0 first, red, green,
// blue) becomes the 8-bit (c << 2) | (c >> 4), so 63 gives 255.
void ExpandFrame(const uint8_t* frame, const uint8_t* dac, uint32_t* pixels);

}  // namespace vx
