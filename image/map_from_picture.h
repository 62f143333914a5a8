// A picture made into a map: 64 x 64 texels, 256 colours in an order that
// keeps neighbouring indices neighbouring colours, colour 0 black (it is
// the screen's background in the mapping modes).
#pragma once

#include <array>
#include <cstdint>

#include "core/scene_state.h"
#include "image/picture_data.h"

namespace vx {

struct MapPicture {
    std::array<uint8_t, 64 * 64> index{};  // texel (i, j) at i + 64 * j
    std::array<uint8_t, 3 * 256> rgb{};    // 8-bit components, colour 0 first
};

// Scaled to 64 x 64 (area averaging when shrinking) and reduced to 256
// colours with libimagequant (black always among them), dithering only
// when asked.
MapPicture ReduceToMap(const Picture& picture, bool dither = false);

// Into map_image (65 x 65: column and row 64 repeat 63, so bilinear reads
// stay inside the picture) and map_palette (6-bit components, 1..768).
// The map tables must exist.
void InstallMap(const MapPicture& map);
// The same into other tables of that shape (a model's texture).
void InstallMap(const MapPicture& map, Table<uint8_t>& image, Table<uint8_t>& palette);

}  // namespace vx
