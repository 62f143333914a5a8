// A picture's colours in an order in which neighbouring indices are
// neighbouring colours: the bilinear modes blend indices, not colours, so
// a blend between two texels shows the colours whose indices lie between.
#pragma once

#include <cstdint>
#include <vector>

namespace vx {

// order[k] is the colour (an index into rgb, 3 bytes a colour) that goes
// to index k, for a side x side picture whose texels (x + side * y) hold
// indices into rgb. Colours that touch in the picture or look alike come
// close; the darkest (the first of equals) goes first.
std::vector<int> NeighbourOrder(const std::vector<uint8_t>& rgb, const uint8_t* index, int side);

// Re-picks the texels' indices (into rgb, in NeighbourOrder) so that
// neighbouring texels get indices whose blends stay near both colours,
// at a small cost in distance from each texel's colour in target
// (3 bytes a texel).
void SmoothIndices(const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& target, int side,
                   uint8_t* index);

}  // namespace vx
