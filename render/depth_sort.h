// Culling, depth keys and the depth sort shared by the filled modes.
#pragma once

#include <cstdint>

namespace vx {

// Lists the front-facing triangles of this frame in increasing number:
// poly_order(k) = triangle, poly_depth(k) = mean of its three screen_z.
// Returns visible_count. Needs rot and screen_z of this frame.
int BuildPolygonList();

// Sorts entries first..last of poly_depth ascending, moving poly_order with
// them. Not stable: equal keys end in the order these exact steps give,
// which decides which of two equally deep triangles is painted last.
void SortPolygons(int first, int last);

// BuildPolygonList, then SortPolygons(1, visible_count). Returns
// visible_count.
int ListAndSortPolygons();

}  // namespace vx
