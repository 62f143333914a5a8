// Dots, wireframe and antialiased wireframe on the fast path: the fast
// transform and culling, then the same dots and the same line drawers.
#include <cmath>
#include <utility>

#include "render/fast_exact.h"
#include "render/fast_frame.h"
#include "render/line_drawing.h"
#include "shell/scene_state.h"

namespace vx {

namespace {

int16_t facing_triangles[kMaxEntries + 4];

}  // namespace

// DrawLine with its two branches as one loop of a known length and its
// steps as selections. Both ends lie on the screen, so no working value
// wraps: the position stays inside the ends' bounding box and the
// accumulator below 2 * 320. A mostly horizontal line of run columns
// writes run pixels (its carries add up to exactly rise rows, and no
// earlier position can equal the end); any other line rise + 1.
void FastDrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
    if (x1 < 0 || x1 > 319 || y1 < 0 || y1 > 199 || x2 < 0 || x2 > 319 || y2 < 0 || y2 > 199) return;
    const bool flip = y2 < y1;
    const int xa = flip ? x2 : x1, ya = flip ? y2 : y1, xb = flip ? x1 : x2, yb = flip ? y1 : y2;
    const int across = xb >= xa ? 1 : -1;
    const int run = xb >= xa ? xb - xa : xa - xb, rise = yb - ya;
    const bool flat = run > rise;
    const int length = flat ? run : rise, gain = flat ? rise : run;
    const int major = flat ? across : kScreenWidth, minor = flat ? kScreenWidth : across;
    const int count = flat ? run : rise + 1;
    uint8_t* const frame = scene.frame_buffer.data() + kScreenWidth * ya + xa;
    const uint8_t value = static_cast<uint8_t>(colour);
    int acc = length / 2, offset = 0;
    for (int k = 0; k < count; ++k) {
        frame[offset] = value;
        acc += gain;
        // All ones on a carry: arithmetic, not a branch the predictor
        // would have to guess every pixel.
        const int carry = -static_cast<int>(acc >= length);
        offset += major + (minor & carry);
        acc -= length & carry;
    }
}

// DrawSmoothLine in float32 and double. With every end inside the screen:
// a single float32 subtraction, division or addition rounds as the
// extended one rounded to float32 does (see AddF32); a fraction of a
// position, times 255, is exact in double (24 + 8 bits), so rounding it
// (ties to even) matches; positions, steps and weights are far inside the
// int16 range, so no store clamps.
void FastDrawSmoothLine(float x1, float y1, float x2, float y2) {
    if (!(x1 >= 1 && x1 <= 318 && x2 >= 1 && x2 <= 318 && y1 >= 1 && y1 <= 198 && y2 >= 1 && y2 <= 198)) return;
    uint8_t* const frame = scene.frame_buffer.data();
    const float dx = x2 - x1, dy = y2 - y1;
    auto round_even = [](double v) { return static_cast<int>(fast::RoundToInt64(v)); };
    if (std::fabs(dx) > std::fabs(dy)) {
        const float slope = dy / dx;
        float y0 = y1;
        if (x2 < x1) {
            std::swap(x1, x2);
            y0 = y2;
        }
        const uint16_t step = static_cast<uint16_t>(round_even(static_cast<double>(slope) * 255.0));
        const int whole = static_cast<int>(y0);
        const int fraction = round_even((static_cast<double>(y0) - whole) * 255.0);
        uint16_t acc = static_cast<uint16_t>((whole << 8) + fraction);
        const int last = round_even(x2);
        for (int x = round_even(x1); x <= last; ++x) {
            const int r = acc >> 8;
            const int f = acc & 0xFF;
            BlendLinePixel(frame, kScreenWidth * r + x, 255 - f);
            BlendLinePixel(frame, kScreenWidth * (r + 1) + x, f);
            acc = static_cast<uint16_t>(acc + step);
        }
    } else {
        const float slope = (dy == 0) ? 0.0f : dx / dy;
        float position = x1;
        if (y2 < y1) {
            std::swap(y1, y2);
            position = x2;
        }
        const int last = round_even(y2);
        for (int y = round_even(y1); y <= last; ++y) {
            const int c = static_cast<int>(position);
            const int f = round_even((static_cast<double>(position) - c) * 255.0);
            BlendLinePixel(frame, kScreenWidth * y + c, 255 - f);
            BlendLinePixel(frame, kScreenWidth * y + c + 1, f);
            position += slope;
        }
    }
}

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
            FastDrawLine(sx[v[1]], sy[v[1]], sx[v[2]], sy[v[2]], 255);
            FastDrawLine(sx[v[2]], sy[v[2]], sx[v[3]], sy[v[3]], 255);
            FastDrawLine(sx[v[3]], sy[v[3]], sx[v[1]], sy[v[1]], 255);
        }
    } else {
        const float* uv = s.point_uv.data();
        for (int k = 0; k < count; ++k) {
            const int16_t* v = vertex + 4 * facing_triangles[k];
            const float* p1 = uv + 4 * v[1];
            const float* p2 = uv + 4 * v[2];
            const float* p3 = uv + 4 * v[3];
            FastDrawSmoothLine(p1[1], p1[2], p2[1], p2[2]);
            FastDrawSmoothLine(p2[1], p2[2], p3[1], p3[2]);
            FastDrawSmoothLine(p3[1], p3[2], p1[1], p1[2]);
        }
    }
    return true;
}

}  // namespace vx
