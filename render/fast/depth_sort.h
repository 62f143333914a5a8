// Culling, keys and the depth sort of the fast path: the same lists, keys
// and order as BuildPolygonList and SortPolygons, byte for byte.
#pragma once

#include <cstdint>

namespace vx::fast {

// Facing(p) < 0, decided in double where the sign is certain.
bool IsCulled(int p);

// The front-facing triangles (Facing(p) >= 0), in increasing number, into
// triangles[0..count-1] (room for poly_count + 4); returns count.
int FrontFacing(int32_t* triangles);

// BuildPolygonList then SortPolygons(1, visible_count): the same
// poly_order and poly_depth. Returns visible_count.
int ListAndSortPolygons();

// SortPolygons(first, last) on the scene's tables, without recursion.
void SortPolygons(int first, int last);

}  // namespace vx::fast
