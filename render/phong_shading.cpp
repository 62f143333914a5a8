#include "render/frame_steps.h"

namespace vx {
void DrawPhongMode(int16_t, int16_t) {}  // placeholder
}  // namespace vx
