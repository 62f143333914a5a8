#include "render/frame_steps.h"

namespace vx {
void DrawDotsMode(int16_t, int16_t) {}  // placeholder
}  // namespace vx
