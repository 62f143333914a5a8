// The point transform and the rotated normals of the fast path, in double
// where that provably rounds as the plain code's extended precision.
#pragma once

#include <cstdint>

#include "render/frame_steps.h"

namespace vx::fast {

// TransformPoints: the same screen tables, byte for byte.
void TransformPoints(Projection projection, int16_t centre_x, int16_t centre_y);

// For every point i: point_uv(i, 1 + c) = the float32 dot product of
// point_normal(i, 1..3) with column[c][1..3], rounded as the plain code
// does (extended sum, one rounding), for c < columns.
void RotateNormals(const float column[][4], int columns);

}  // namespace vx::fast
