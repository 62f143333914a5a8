/*
 * Draws the edges of each triangle whose Facing is not negative as blended lines. The ends are
 * read from point_uv after TransformPoints and stay unrounded, because DrawSmoothLine splits each
 * step between two neighbouring pixels by the fraction.
 */
#include "render/frame_steps.h"
#include "render/line_drawing.h"

namespace vx {

void DrawSmoothWireframeMode(int16_t centre_x, int16_t centre_y) {
    PaletteCheck(1);
    TransformPoints(Projection::kUnrounded, centre_x, centre_y);
    Scene& s = scene;
    for (int t = 1; t <= s.poly_count; ++t) {
        if (Facing(t) < 0) continue;
        const int v1 = s.poly_vertex(t, 1), v2 = s.poly_vertex(t, 2), v3 = s.poly_vertex(t, 3);
        const float px1 = s.point_uv(v1, 1), py1 = s.point_uv(v1, 2);
        const float px2 = s.point_uv(v2, 1), py2 = s.point_uv(v2, 2);
        const float px3 = s.point_uv(v3, 1), py3 = s.point_uv(v3, 2);
        // A shared edge is drawn twice, the second blend over the first.
        DrawSmoothLine(px1, py1, px2, py2);
        DrawSmoothLine(px2, py2, px3, py3);
        DrawSmoothLine(px3, py3, px1, py1);
    }
}

}  // namespace vx
