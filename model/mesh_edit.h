// Edits of a mesh before its tables are made.
#pragma once

#include "model/mesh_data.h"

namespace vx {

// Points with the same coordinates become one (the first keeps its number;
// the others are renumbered in order of first use).
void WeldPoints(MeshData& mesh);

// Triangles with two corners on the same point are dropped.
void DropDegenerateTriangles(MeshData& mesh);

// Reverses the winding of every triangle: (a, b, c) becomes (a, c, b).
void FlipWinding(MeshData& mesh);

// Where triangles meeting at a point have face normals more than `degrees`
// apart, the point is split so that each group of alike faces has its own
// copy (hard edges stay hard in Gouraud and Phong). Triangles with no area
// join the group of their point's first face.
void SplitCreases(MeshData& mesh, double degrees);

}  // namespace vx
