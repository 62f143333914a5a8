/*
 * Wraps the always-inlined line steps in ordinary callable functions.
 */
#include "render/fast/line_drawing.h"

#include "render/fast/modes/modes.h"

namespace vx::fast {

// Without a buffer argument, this overload draws into scene.frame_buffer at scene.frame's size.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) { LineSteps(x1, y1, x2, y2, colour); }

void DrawSmoothLine(float x1, float y1, float x2, float y2) { SmoothLineSteps(x1, y1, x2, y2); }

}  // namespace vx::fast
