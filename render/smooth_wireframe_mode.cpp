#include <cmath>
#include <utility>

#include "render/frame_steps.h"
#include "render/line_drawing.h"

namespace vx {

void DrawSmoothLine(float x1, float y1, float x2, float y2) {
    // Written so that a NaN end fails the test and is dropped too. The
    // one-pixel margin leaves room for the second pixel of each step.
    if (!(x1 >= 1 && x1 <= 318 && x2 >= 1 && x2 <= 318 && y1 >= 1 && y1 <= 198 && y2 >= 1 && y2 <= 198)) return;
    uint8_t* const frame = scene.frame_buffer.data();
    const float dx = StoreF32(static_cast<ext>(x2) - x1);
    const float dy = StoreF32(static_cast<ext>(y2) - y1);
    if (std::fabs(dx) > std::fabs(dy)) {
        // Mostly across: the row travels with its fraction in one 8.8
        // accumulator. Fraction and step are scaled by 255 against a row of
        // 256, so the drawn line is slightly flatter than the ideal one.
        const float slope = StoreF32(static_cast<ext>(dy) / dx);
        float y0 = y1;
        if (x2 < x1) {
            std::swap(x1, x2);
            y0 = y2;
        }
        const uint16_t step = static_cast<uint16_t>(StoreI16(static_cast<ext>(slope) * 255));
        const int16_t whole = TruncI16(y0);
        const int16_t fraction = StoreI16((static_cast<ext>(y0) - whole) * 255);
        uint16_t acc = static_cast<uint16_t>((whole << 8) + fraction);
        const int16_t last = StoreI16(x2);
        for (int16_t x = StoreI16(x1); x <= last; ++x) {
            const int r = acc >> 8;
            const int f = acc & 0xFF;
            BlendLinePixel(frame, kScreenWidth * r + x, 255 - f);
            BlendLinePixel(frame, kScreenWidth * (r + 1) + x, f);
            acc = static_cast<uint16_t>(acc + step);
        }
    } else {
        // Mostly down (45 degrees included): a float32 column position
        // stepped once per row. Equal ends would make the slope 0/0; they
        // draw the single step of a one-row line instead.
        const float slope = (dy == 0) ? 0.0f : StoreF32(static_cast<ext>(dx) / dy);
        float position = x1;
        if (y2 < y1) {
            std::swap(y1, y2);
            position = x2;
        }
        const uint8_t last = static_cast<uint8_t>(StoreI16(y2));
        for (uint8_t y = static_cast<uint8_t>(StoreI16(y1)); y <= last; ++y) {
            const int16_t c = TruncI16(position);
            const int f = StoreI16((static_cast<ext>(position) - c) * 255);
            BlendLinePixel(frame, kScreenWidth * y + c, 255 - f);
            BlendLinePixel(frame, kScreenWidth * y + c + 1, f);
            position = StoreF32(static_cast<ext>(position) + slope);
        }
    }
}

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
