// A (p, q) torus knot as a closed tube: our own meshes of any size for
// make_knot, the benchmarks, the gallery and the converters' tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "model/mesh_data.h"

namespace vx {

using Vec = std::array<double, 3>;

// In the viewer's axes (x right, y into the screen, z down), winding p
// times around the y axis; `segments` rings of `sides` points, no ends, the
// triangles clockwise seen from outside as make_torus writes them.
struct KnotTube {
    std::vector<Vec> points;
    std::vector<std::array<uint32_t, 3>> triangles;
};
KnotTube MakeKnotTube(int segments, int sides, int p = 2, int q = 3);

// The same as a MeshData in float32.
MeshData KnotMesh(int segments, int sides, int p = 2, int q = 3);

}  // namespace vx
