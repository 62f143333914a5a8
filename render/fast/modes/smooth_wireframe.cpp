// Antialiased wireframe on the fast path.
#include "render/fast/modes/line_modes.h"
#include "render/fast/modes/modes.h"
#include "render/fast/line_drawing.h"

namespace vx::fast {

namespace {

// The frame's start and size in locals, taken once a frame (see
// DrawWireframeAt).
template <class Size>
[[gnu::always_inline]] inline void DrawSmoothWireframeAt(const Size size, int16_t centre_x, int16_t centre_y) {
    const float* uv = scene.point_uv.data();
    uint8_t* const frame = scene.frame_buffer.data();
    ForEachFrontFaceOfLines(Projection::kUnrounded, centre_x, centre_y, [=](const int32_t* v) {
        const float* p1 = uv + 4 * v[1];
        const float* p2 = uv + 4 * v[2];
        const float* p3 = uv + 4 * v[3];
        SmoothLineStepsSized<DoubleNumbers>(frame, size, p1[1], p1[2], p2[1], p2[2]);
        SmoothLineStepsSized<DoubleNumbers>(frame, size, p2[1], p2[2], p3[1], p3[2]);
        SmoothLineStepsSized<DoubleNumbers>(frame, size, p3[1], p3[2], p1[1], p1[2]);
    });
}

}  // namespace

VX_VECTOR_CLONES
void DrawSmoothWireframeMode(int16_t centre_x, int16_t centre_y) {
    WithFrameSize([&](auto size) { DrawSmoothWireframeAt(size, centre_x, centre_y); });
}

}  // namespace vx::fast
