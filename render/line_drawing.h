// The line drawers of the wireframe modes. Both write straight into
// frame_buffer and never outside it, whatever they are given.
#pragma once

#include <cstdint>

namespace vx {

// One-pixel line in colour (low 8 bits) between two screen points, drawn
// only when both ends lie on the screen. A mostly horizontal line stops one
// pixel short of its end point; a mostly vertical or diagonal one reaches it.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);

// Antialiased line between two sub-pixel points, blending two pixels per
// step with what the buffer holds; drawn only when both ends lie within
// columns 1..318 and rows 1..198.
void DrawSmoothLine(float x1, float y1, float x2, float y2);

}  // namespace vx
