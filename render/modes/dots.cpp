/*
 * Plots the corners of each triangle that Facing does not reject as single pixels.
 */
#include "render/frame_steps.h"
#include "render/line_drawing.h"

namespace vx {

void DrawDotsMode(int16_t centre_x, int16_t centre_y) {
    PaletteCheck(1);
    TransformPoints(Projection::kScreenXY, centre_x, centre_y);
    Scene& s = scene;
    uint8_t* frame = s.frame_buffer.data();
    for (int p = 1; p <= s.poly_count; ++p) {
        if (Facing(p) < 0) continue;
        for (int k = 1; k <= 3; ++k) {
            const int v = s.poly_vertex(p, k);
            const int x = s.screen_x[v];
            const int y = s.screen_y[v];
            // The test must come before the write, as x and y go into the index unchecked
            // otherwise.
            if (DotShown(x, y)) frame[s.frame.width * y + x] = 254;
        }
    }
}

}  // namespace vx
