// Dots, wireframe and antialiased wireframe on the fast path: the fast
// transform and culling, then the same dots and the same line drawers.
#include "render/fast_frame.h"
#include "render/line_drawing.h"
#include "shell/scene_state.h"

namespace vx {

namespace {

int16_t facing_triangles[kMaxEntries + 4];

}  // namespace

bool DrawLineModeFast(int16_t mode, int16_t centre_x, int16_t centre_y) {
    if (mode < 1 || mode > 3) return false;
    Scene& s = scene;
    PaletteCheck(1);
    FastTransformPoints(mode == 3 ? Projection::kUnrounded : Projection::kScreenXY, centre_x, centre_y);
    const int count = FastFrontFacing(facing_triangles);
    const int16_t* vertex = s.poly_vertex.data();
    const int16_t* sx = s.screen_x.data();
    const int16_t* sy = s.screen_y.data();
    if (mode == 1) {
        uint8_t* frame = s.frame_buffer.data();
        for (int k = 0; k < count; ++k) {
            const int16_t* v = vertex + 4 * facing_triangles[k];
            for (int c = 1; c <= 3; ++c) {
                const int x = sx[v[c]], y = sy[v[c]];
                // Column 0 and row 0 never get a dot (the line drawer accepts them).
                if (y > 0 && y < kScreenHeight && x > 0 && x < kScreenWidth) frame[kScreenWidth * y + x] = 254;
            }
        }
    } else if (mode == 2) {
        for (int k = 0; k < count; ++k) {
            const int16_t* v = vertex + 4 * facing_triangles[k];
            DrawLine(sx[v[1]], sy[v[1]], sx[v[2]], sy[v[2]], 255);
            DrawLine(sx[v[2]], sy[v[2]], sx[v[3]], sy[v[3]], 255);
            DrawLine(sx[v[3]], sy[v[3]], sx[v[1]], sy[v[1]], 255);
        }
    } else {
        const float* uv = s.point_uv.data();
        for (int k = 0; k < count; ++k) {
            const int16_t* v = vertex + 4 * facing_triangles[k];
            const float* p1 = uv + 4 * v[1];
            const float* p2 = uv + 4 * v[2];
            const float* p3 = uv + 4 * v[3];
            DrawSmoothLine(p1[1], p1[2], p2[1], p2[2]);
            DrawSmoothLine(p2[1], p2[2], p3[1], p3[2]);
            DrawSmoothLine(p3[1], p3[2], p1[1], p1[2]);
        }
    }
    return true;
}

}  // namespace vx
