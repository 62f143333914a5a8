// Dots on the fast path.
#include "render/fast/front_faces.h"
#include "render/fast/modes/modes.h"
#include "render/fast/simd.h"
#include "render/fast/transform.h"
#include "render/line_drawing.h"

namespace vx::fast {

VX_VECTOR_CLONES
void DrawDotsMode(int16_t centre_x, int16_t centre_y) {
    PaletteCheck(1);
    fast::TransformPoints(Projection::kScreenXY, centre_x, centre_y);
    const int16_t* sx = scene.screen_x.data();
    const int16_t* sy = scene.screen_y.data();
    const int32_t* vertex = scene.poly_vertex.data();
    uint8_t* frame = scene.frame_buffer.data();
    // In locals: a byte store may alias the scene, which would be read again.
    const int width = scene.frame.width, height = scene.frame.height;
    // Culled and drawn in one loop: a dot costs less than the list would.
    ForEachFrontFace([&](int p) {
        const int32_t* v = vertex + 4 * p;
        for (int c = 1; c <= 3; ++c) {
            const int x = sx[v[c]], y = sy[v[c]];
            if (DotShown(x, y, width, height)) frame[width * y + x] = 254;
        }
    });
}

}  // namespace vx::fast
