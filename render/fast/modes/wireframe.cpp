// Wireframe on the fast path.
#include "render/fast/modes/line_modes.h"
#include "render/fast/modes/modes.h"
#include "render/fast/line_drawing.h"

namespace vx::fast {

VX_VECTOR_CLONES
void DrawWireframeMode(int16_t centre_x, int16_t centre_y) {
    const int16_t* sx = scene.screen_x.data();
    const int16_t* sy = scene.screen_y.data();
    ForEachFrontFaceOfLines(Projection::kScreenXY, centre_x, centre_y, [&](const int32_t* v) {
        LineSteps(sx[v[1]], sy[v[1]], sx[v[2]], sy[v[2]], 255);
        LineSteps(sx[v[2]], sy[v[2]], sx[v[3]], sy[v[3]], 255);
        LineSteps(sx[v[3]], sy[v[3]], sx[v[1]], sy[v[1]], 255);
    });
}

}  // namespace vx::fast
