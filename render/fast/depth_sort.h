// Culling, keys and the depth sort of the fast path: the same lists, keys
// and order as BuildPolygonList and SortPolygons, byte for byte.
#pragma once

#include <cstdint>

namespace vx::fast {

// Facing(p) < 0, decided in double where the sign is certain.
bool IsCulled(int p);

// The front faces (Facing(p) >= 0) in increasing number, into
// faces[0..count-1] (room for poly_count); returns count.
int ListFrontFaces(int32_t* faces);

// BuildPolygonList then SortPolygons(1, visible_count): the same
// poly_order and poly_depth. Returns visible_count.
int ListAndSortPolygons();

}  // namespace vx::fast
