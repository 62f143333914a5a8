#include "render/frame_steps.h"
#include "render/line_drawing.h"

namespace vx {

void DrawWireframeMode(int16_t centre_x, int16_t centre_y) {
    PaletteCheck(1);
    TransformPoints(Projection::kScreenXY, centre_x, centre_y);
    Scene& s = scene;
    for (int p = 1; p <= s.poly_count; ++p) {
        if (Facing(p) < 0) continue;
        const int v1 = s.poly_vertex(p, 1), v2 = s.poly_vertex(p, 2), v3 = s.poly_vertex(p, 3);
        // Shared edges are drawn once per triangle; there is no edge list.
        DrawLine(s.screen_x[v1], s.screen_y[v1], s.screen_x[v2], s.screen_y[v2], 255);
        DrawLine(s.screen_x[v2], s.screen_y[v2], s.screen_x[v3], s.screen_y[v3], 255);
        DrawLine(s.screen_x[v3], s.screen_y[v3], s.screen_x[v1], s.screen_y[v1], 255);
    }
}

}  // namespace vx
