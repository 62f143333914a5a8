// A (p, q) torus knot as a closed tube: our own large meshes for
// benchmarks, the gallery and the converters' tests.
#pragma once

#include "model/mesh_data.h"

namespace vx {

// `segments` rings of `sides` points along the knot: segments * sides
// points, twice as many triangles; in the viewer's axes, clockwise seen
// from outside as a .plg. Size about 6 across.
MeshData KnotMesh(int segments, int sides, int p = 2, int q = 3);

}  // namespace vx
