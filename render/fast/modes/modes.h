// The modes of RenderFrame on the fast path, named as their plain twins
// (frame_steps.h, line_drawing.h, filled_triangles.h) and giving the same
// bytes (rot already built); each file is named as its plain twin.
#pragma once

#include <cstdint>

#include "render/frame_steps.h"

namespace vx::fast {

// The filled modes' first passes on the fast path (BeginFilledMode).
extern const FilledPasses kFastPasses;

void DrawDotsMode(int16_t centre_x, int16_t centre_y);
void DrawWireframeMode(int16_t centre_x, int16_t centre_y);
void DrawSmoothWireframeMode(int16_t centre_x, int16_t centre_y);
void DrawFlatMode(int16_t centre_x, int16_t centre_y);
void DrawGouraudMode(int16_t centre_x, int16_t centre_y);
void DrawPhongMode(int16_t centre_x, int16_t centre_y);
void DrawMappedMode(int16_t centre_x, int16_t centre_y, bool bilinear);

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);
void DrawSmoothLine(float x1, float y1, float x2, float y2);
uint8_t PhongValue(float n1, float n2, float n3);
// Test seam: out[k] = the Phong pixel of normals[k] lit through the queue of
// a span (four at a time in float32, PhongValue's rule where undecided).
void LightPhongPixels(const float (*normals)[3], int count, uint8_t* out);
bool BilinearTexel(float u, float v, uint8_t& value);

}  // namespace vx::fast
