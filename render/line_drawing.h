// The line drawers of the wireframe modes. Both write straight into
// frame_buffer and never outside it, whatever they are given.
#pragma once

#include <cstdint>

#include "shell/scene_state.h"

namespace vx {

// One-pixel line in colour (low 8 bits) between two screen points, drawn
// only when both ends lie on the screen. A mostly horizontal line stops one
// pixel short of its end point; a mostly vertical or diagonal one reaches it.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);

// Antialiased line between two sub-pixel points, blending two pixels per
// step with what the buffer holds; drawn only when both ends lie within
// columns 1..318 and rows 1..198.
void DrawSmoothLine(float x1, float y1, float x2, float y2);

// Averages the weight with what the pixel holds. The rounded ends let a
// line take one step past its length (row 0 or 199, column 319 and the next
// byte), which stays inside the buffer; a byte whose position would not, as
// from a wrapped row accumulator, is dropped, as is any outside bytes
// lo..hi-1 (the band a thread draws).
inline void BlendLinePixel(uint8_t* frame, int offset, int weight, int lo = 0, int hi = kFrameBytes) {
    if (offset < lo || offset >= hi) return;
    int value = (frame[offset] + weight) / 2;
    // A column position drifting a hair below 0 would give a weight of -1.
    if (value < 0) value = 0;
    if (value > 255) value = 255;
    frame[offset] = static_cast<uint8_t>(value);
}

}  // namespace vx
