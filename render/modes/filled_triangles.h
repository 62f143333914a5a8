// One triangle of each filled mode, drawn from this frame's screen_x and
// screen_y through the shared scan conversion, and the mapped pixel rules.
// The modes' frame steps (frame_steps.h) call these; so do the tests.
#pragma once

#include <cstdint>

namespace vx {

// Flat: every covered byte gets face_colour; an empty span still paints one.
void DrawFlatTriangle(int p, uint8_t face_colour);

// Gouraud, from the vertex intensities in point_uv(i, 1). light_gradient is
// the frame's running value: recomputed when mid_width != 0, else kept.
void DrawGouraudTriangle(int p, int16_t& light_gradient);

// Phong, from the view-space normals in point_uv(i, 1..3).
void DrawPhongTriangle(int p);

// Colour of a Phong pixel from its interpolated normal (renormalised here).
uint8_t PhongValue(float n1, float n2, float n3);

// Mapped (modes 7 and 8), from (u, v) in point_uv(i, 1..2). The gradients
// are the frame's running values: recomputed when mid_width != 0, else kept.
void DrawMappedTriangle(int p, bool bilinear, float& u_gradient, float& v_gradient);

// The texel at (floor(u), floor(v)); false when it lies outside map_image.
bool NearestTexel(float u, float v, uint8_t& value);

// The bilinear blend of the four texels around (u, v); false when any of
// them lies outside map_image.
bool BilinearTexel(float u, float v, uint8_t& value);

}  // namespace vx
