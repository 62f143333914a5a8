// Antialiased wireframe on the fast path.
#include "render/fast/modes/line_modes.h"
#include "render/fast/modes/modes.h"
#include "render/fast/line_drawing.h"

namespace vx::fast {

VX_VECTOR_CLONES
void DrawSmoothWireframeMode(int16_t centre_x, int16_t centre_y) {
    const float* uv = scene.point_uv.data();
    ForEachFrontFaceOfLines(Projection::kUnrounded, centre_x, centre_y, [&](const int32_t* v) {
        const float* p1 = uv + 4 * v[1];
        const float* p2 = uv + 4 * v[2];
        const float* p3 = uv + 4 * v[3];
        SmoothLineSteps(p1[1], p1[2], p2[1], p2[2]);
        SmoothLineSteps(p2[1], p2[2], p3[1], p3[2]);
        SmoothLineSteps(p3[1], p3[2], p1[1], p1[2]);
    });
}

}  // namespace vx::fast
