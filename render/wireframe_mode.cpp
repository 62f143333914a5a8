#include "render/frame_steps.h"

namespace vx {
void DrawWireframeMode(int16_t, int16_t) {}  // placeholder
}  // namespace vx
