/*
 * Gives the mapped draw and the texture coordinate step empty bodies.
 */
#include "render/frame_steps.h"
#include "render/render_frame.h"

namespace vx {
void DrawMappedMode(int16_t, int16_t, bool) {}  // placeholder
void ComputeTextureCoordinates() {}
}  // namespace vx
