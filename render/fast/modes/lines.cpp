// Dots, wireframe and antialiased wireframe on the fast path: the fast
// transform and culling, then the same dots and the same lines.
#include "render/fast/depth_sort.h"
#include "render/fast/exact.h"
#include "render/fast/modes/modes.h"
#include "render/fast/scratch.h"
#include "render/fast/transform.h"
#include "render/frame_steps.h"
#include "render/line_drawing.h"

namespace vx::fast {

// DrawLine with its two branches as one loop of a known length and its
// steps as selections. Both ends lie on the screen, so no working value
// wraps: the position stays inside the ends' bounding box and the
// accumulator below 2 * 320. A mostly horizontal line of run columns
// writes run pixels (its carries add up to exactly rise rows, and no
// earlier position can equal the end); any other line rise + 1.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
    if (!LineShown(x1, y1, x2, y2)) return;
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

namespace {

// DrawSmoothLine in float32 and double. With every end inside the screen:
// a single float32 subtraction, division or addition rounds as the
// extended one rounded to float32 does (see exact.h); a fraction of a
// position, times 255, is exact in double (24 + 8 bits), so rounding it
// (ties to even) matches; positions, steps and weights are far inside the
// int16 range, so no store clamps.
struct DoubleNumbers {
    static float Difference(float a, float b) { return a - b; }
    static float Quotient(float a, float b) { return a / b; }
    static float Sum(float a, float b) { return a + b; }
    static int Round(float v) { return static_cast<int>(RoundToInt64(v)); }
    static int Whole(float v) { return static_cast<int>(v); }
    static int Times255(float v, int whole) {
        return static_cast<int>(RoundToInt64((static_cast<double>(v) - whole) * 255.0));
    }
};

}  // namespace

void DrawSmoothLine(float x1, float y1, float x2, float y2) { SmoothLineSteps<DoubleNumbers>(x1, y1, x2, y2); }

namespace {

// The line modes' frame: the palette, the transform, then each front face's
// corners (their poly_vertex row) in increasing number.
template <class Draw>
[[gnu::always_inline]] inline void ForEachFrontFace(Projection projection, int16_t centre_x, int16_t centre_y,
                                                    Draw draw) {
    PaletteCheck(1);
    fast::TransformPoints(projection, centre_x, centre_y);
    int32_t* facing = FrameScratch().facing.data();
    const int count = FrontFacing(facing);
    const int32_t* vertex = scene.poly_vertex.data();
    for (int k = 0; k < count; ++k) draw(vertex + 4 * facing[k]);
}

}  // namespace

void DrawDotsMode(int16_t centre_x, int16_t centre_y) {
    const int16_t* sx = scene.screen_x.data();
    const int16_t* sy = scene.screen_y.data();
    uint8_t* frame = scene.frame_buffer.data();
    ForEachFrontFace(Projection::kScreenXY, centre_x, centre_y, [&](const int32_t* v) {
        for (int c = 1; c <= 3; ++c) {
            const int x = sx[v[c]], y = sy[v[c]];
            if (DotShown(x, y)) frame[kScreenWidth * y + x] = 254;
        }
    });
}

void DrawWireframeMode(int16_t centre_x, int16_t centre_y) {
    const int16_t* sx = scene.screen_x.data();
    const int16_t* sy = scene.screen_y.data();
    ForEachFrontFace(Projection::kScreenXY, centre_x, centre_y, [&](const int32_t* v) {
        DrawLine(sx[v[1]], sy[v[1]], sx[v[2]], sy[v[2]], 255);
        DrawLine(sx[v[2]], sy[v[2]], sx[v[3]], sy[v[3]], 255);
        DrawLine(sx[v[3]], sy[v[3]], sx[v[1]], sy[v[1]], 255);
    });
}

void DrawSmoothWireframeMode(int16_t centre_x, int16_t centre_y) {
    const float* uv = scene.point_uv.data();
    ForEachFrontFace(Projection::kUnrounded, centre_x, centre_y, [&](const int32_t* v) {
        const float* p1 = uv + 4 * v[1];
        const float* p2 = uv + 4 * v[2];
        const float* p3 = uv + 4 * v[3];
        DrawSmoothLine(p1[1], p1[2], p2[1], p2[2]);
        DrawSmoothLine(p2[1], p2[2], p3[1], p3[2]);
        DrawSmoothLine(p3[1], p3[2], p1[1], p1[2]);
    });
}

}  // namespace vx::fast
