// The line drawers of the fast path, inline for the line modes (DrawLine
// and DrawSmoothLine in modes.h are the same, out of line).
#pragma once

#include <cstdint>

#include "core/scene_state.h"
#include "render/fast/exact.h"
#include "render/line_drawing.h"

namespace vx::fast {

// DrawLine with its two branches as one loop of a known length and its
// steps as selections. Both ends lie on the screen, so no working value
// wraps: the position stays inside the ends' bounding box and the
// accumulator below 2 * 320. A mostly horizontal line of run columns
// writes run pixels (its carries add up to exactly rise rows, and no
// earlier position can equal the end); any other line rise + 1.
// frame_buffer: the frame's first byte; size: its size (ScreenSize or
// DetailSize, see line_drawing.h).
template <class Size>
[[gnu::always_inline]] inline void LineSteps(uint8_t* frame_buffer, const Size size, int16_t x1, int16_t y1, int16_t x2,
                                             int16_t y2, int16_t colour) {
    if (!LineShown(x1, y1, x2, y2, size.width, size.height)) return;
    const bool flip = y2 < y1;
    const int xa = flip ? x2 : x1, ya = flip ? y2 : y1, xb = flip ? x1 : x2, yb = flip ? y1 : y2;
    const int across = xb >= xa ? 1 : -1;
    const int run = xb >= xa ? xb - xa : xa - xb, rise = yb - ya;
    const bool flat = run > rise;
    const int length = flat ? run : rise, gain = flat ? rise : run;
    const int width = size.width;
    const int major = flat ? across : width, minor = flat ? width : across;
    const int count = flat ? run : rise + 1;
    uint8_t* const frame = frame_buffer + width * ya + xa;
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

// Into frame_buffer, at scene.frame's size.
[[gnu::always_inline]] inline void LineSteps(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
    const FrameGeometry& g = scene.frame;
    LineSteps(scene.frame_buffer.data(), DetailSize{g.detail, g.width, g.height, g.bytes}, x1, y1, x2, y2, colour);
}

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

[[gnu::always_inline]] inline void SmoothLineSteps(float x1, float y1, float x2, float y2) {
    vx::SmoothLineSteps<DoubleNumbers>(x1, y1, x2, y2);
}

}  // namespace vx::fast
