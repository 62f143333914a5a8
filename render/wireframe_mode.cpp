#include <cassert>
#include <utility>

#include "render/frame_steps.h"
#include "render/line_drawing.h"

namespace vx {

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
    // No clipping: a line with either end off the screen is dropped whole.
    // Everything below relies on this: both ends lie on the screen, so every
    // position visited lies inside the bounding box of the two ends.
    if (x1 < 0 || x1 > 319 || y1 < 0 || y1 > 199 || x2 < 0 || x2 > 319 || y2 < 0 || y2 > 199) return;
    if (y2 < y1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    uint8_t* const frame = scene.frame_buffer.data();
    const uint8_t value = static_cast<uint8_t>(colour);
    const uint16_t start = static_cast<uint16_t>(kScreenWidth * y1 + x1);
    const uint16_t end = static_cast<uint16_t>(kScreenWidth * y2 + x2);
    int run_signed = x2 - x1;
    uint16_t step = 1;
    if (run_signed < 0) {
        run_signed = -run_signed;
        step = static_cast<uint16_t>(-1);
    }
    const uint16_t run = static_cast<uint16_t>(run_signed);
    const uint16_t rise = static_cast<uint16_t>(y2 - y1);
    uint16_t position = start;
    if (run > rise) {
        // Half the longer difference to start with: after run steps the
        // position is exactly the end point, which is not written.
        uint16_t acc = run / 2;
        do {
            assert(position < kFrameBytes);
            frame[position] = value;
            acc = static_cast<uint16_t>(acc + rise);
            position = static_cast<uint16_t>(position + step);
            if (acc >= run) {
                position = static_cast<uint16_t>(position + kScreenWidth);
                acc = static_cast<uint16_t>(acc - run);
            }
        } while (position != end);
    } else {
        // One pixel per row, end point included; the step past the last row
        // leaves the position above end (at most end + 321, no wrap).
        uint16_t acc = rise / 2;
        do {
            assert(position < kFrameBytes);
            frame[position] = value;
            acc = static_cast<uint16_t>(acc + run);
            position = static_cast<uint16_t>(position + kScreenWidth);
            if (acc >= rise) {
                position = static_cast<uint16_t>(position + step);
                acc = static_cast<uint16_t>(acc - rise);
            }
        } while (position <= end);
    }
}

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
