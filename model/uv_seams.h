// A model's own texture coordinates for the texture modes (keys 9 and 0).
#pragma once

#include "model/mesh_data.h"

namespace vx {

// The largest map coordinate a file's UV becomes: just under 64, so that
// the bilinear blend's second row is still the map's.
extern const float kLargestTextureCoordinate;

// From corner_uv: each triangle moved by whole tiles so that its UVs start
// in the first tile (the texture repeats) and held inside it, in map units
// (64 a tile); then a point whose corners carry different UVs (a seam,
// which welding joined) becomes one copy per UV at the same place. Sets
// point_uv and seam_origin; a mesh without a texture is left as it is.
void SplitUvSeams(MeshData& mesh);

}  // namespace vx
