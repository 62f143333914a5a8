// Preparing a loaded mesh for drawing: face normals, vertex normals (with
// the progress count on the text screen), centring and normalising.
#pragma once

namespace vx {

// All of it, in order, with its messages; the end of LoadObject.
void PrepareMesh();

// The text row the progress count stands on, to the right of "Computing
// normals of the points...": row 18 after the whole dialogue (the
// default), a row or two higher when the command line skipped prompts;
// 0 where the row is not known: then the last count alone, on a line of
// its own.
constexpr int kDialogueProgressRow = 18;
void SetProgressRow(int row);
int ProgressRow();

// poly_normal of triangles 1..poly_count; a zero cross product leaves (0, 0, 0).
void ComputeFaceNormals();

// point_normal of points 1..point_count, with the progress count. One pass
// over the triangles adds each face normal into the sums of its distinct
// points, so every sum is still formed in triangle order.
void ComputeVertexNormals();

// The same results and the same output by the plain scan over all
// triangles for every point (time in proportion to points x triangles).
void ComputeVertexNormalsByScan();

// Moves the bounding-box centre to the origin and scales to size 60.
void CentreAndNormalise();

}  // namespace vx
