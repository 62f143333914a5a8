// The line drawers of the wireframe modes, and what each way of drawing
// shows at all. Both drawers write straight into frame_buffer and never
// outside it, whatever they are given.
#pragma once

#include <cstdint>

#include "shell/state/scene_state.h"

namespace vx {

// A dot is drawn off column 0 and row 0 (which lines may reach).
[[gnu::always_inline]] inline bool DotShown(int x, int y) {
    return y > 0 && y < kScreenHeight && x > 0 && x < kScreenWidth;
}

// A line is drawn only with both ends on the screen: there is no clipping.
[[gnu::always_inline]] inline bool LineShown(int x1, int y1, int x2, int y2) {
    return x1 >= 0 && x1 <= 319 && y1 >= 0 && y1 <= 199 && x2 >= 0 && x2 <= 319 && y2 >= 0 && y2 <= 199;
}

// A smooth line only with both ends inside columns 1..318 and rows 1..198:
// the margin leaves room for the second pixel of each step. Written so that
// a NaN end fails the test.
[[gnu::always_inline]] inline bool SmoothLineShown(float x1, float y1, float x2, float y2) {
    return x1 >= 1 && x1 <= 318 && x2 >= 1 && x2 <= 318 && y1 >= 1 && y1 <= 198 && y2 >= 1 && y2 <= 198;
}

// One-pixel line in colour (low 8 bits) between two screen points, drawn
// only when LineShown. A mostly horizontal line stops one pixel short of
// its end point; a mostly vertical or diagonal one reaches it.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);

// Antialiased line between two sub-pixel points, blending two pixels per
// step with what the buffer holds; drawn only when SmoothLineShown.
void DrawSmoothLine(float x1, float y1, float x2, float y2);

// Averages the weight with what the pixel holds. The rounded ends let a
// line take one step past its length (row 0 or 199, column 319 and the next
// byte), which stays inside the buffer; a byte whose position would not, as
// from a wrapped row accumulator, is dropped.
inline void BlendLinePixel(uint8_t* frame, int offset, int weight) {
    if (offset < 0 || offset >= kFrameBytes) return;
    int value = (frame[offset] + weight) / 2;
    // A column position drifting a hair below 0 would give a weight of -1.
    if (value < 0) value = 0;
    if (value > 255) value = 255;
    frame[offset] = static_cast<uint8_t>(value);
}

}  // namespace vx
