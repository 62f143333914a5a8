// The line drawers of the wireframe modes, and what each way of drawing
// shows at all. Both drawers write straight into frame_buffer and never
// outside it, whatever they are given.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#include "core/scene_state.h"

namespace vx {

// A dot is drawn off column 0 and row 0 (which lines may reach).
[[gnu::always_inline]] inline bool DotShown(int x, int y, int width, int height) {
    return y > 0 && y < height && x > 0 && x < width;
}
[[gnu::always_inline]] inline bool DotShown(int x, int y) { return DotShown(x, y, scene.frame.width, scene.frame.height); }

// A line is drawn only with both ends on the screen: there is no clipping.
[[gnu::always_inline]] inline bool LineShown(int x1, int y1, int x2, int y2, int w, int h) {
    return x1 >= 0 && x1 < w && y1 >= 0 && y1 < h && x2 >= 0 && x2 < w && y2 >= 0 && y2 < h;
}
[[gnu::always_inline]] inline bool LineShown(int x1, int y1, int x2, int y2) {
    return LineShown(x1, y1, x2, y2, scene.frame.width, scene.frame.height);
}

// A smooth line only with both ends inside columns 1..318 and rows 1..198
// (at detail K: 1..320 K - 2 and 1..200 K - 2):
// the margin leaves room for the second pixel of each step. Written so that
// a NaN end fails the test.
[[gnu::always_inline]] inline bool SmoothLineShown(float x1, float y1, float x2, float y2, int width, int height) {
    const float w = static_cast<float>(width - 2), h = static_cast<float>(height - 2);
    return x1 >= 1 && x1 <= w && x2 >= 1 && x2 <= w && y1 >= 1 && y1 <= h && y2 >= 1 && y2 <= h;
}
[[gnu::always_inline]] inline bool SmoothLineShown(float x1, float y1, float x2, float y2) {
    return SmoothLineShown(x1, y1, x2, y2, scene.frame.width, scene.frame.height);
}

// One-pixel line in colour (low 8 bits) between two screen points, drawn
// only when LineShown. A mostly horizontal line stops one pixel short of
// its end point; a mostly vertical or diagonal one reaches it.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);

// Antialiased line between two sub-pixel points, blending two pixels per
// step with what the buffer holds; drawn only when SmoothLineShown.
void DrawSmoothLine(float x1, float y1, float x2, float y2);

// The same into any frame of scene.frame's size (tests put guard bytes
// around it).
void DrawLineInto(uint8_t* frame, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);
void DrawSmoothLineInto(uint8_t* frame, float x1, float y1, float x2, float y2);

// Averages the weight with what the pixel holds. The rounded ends let a
// line take one step past its length (row 0 or 199, column 319 and the next
// byte), which stays inside the buffer; a byte whose position would not, as
// from a wrapped row accumulator, is dropped.
inline void BlendLinePixel(uint8_t* frame, int bytes, int offset, int weight) {
    if (offset < 0 || offset >= bytes) return;
    int value = (frame[offset] + weight) / 2;
    // A column position drifting a hair below 0 would give a weight of -1.
    if (value < 0) value = 0;
    if (value > 255) value = 255;
    frame[offset] = static_cast<uint8_t>(value);
}

// The frame a line is drawn into: the old screen, its sizes known to the
// compiler (the common case, and the cheapest), or the frame at detail K.
struct ScreenSize {
    static constexpr int detail = 1, width = kScreenWidth, height = kScreenHeight, bytes = kFrameBytes;
};
struct DetailSize {
    int detail, width, height, bytes;
};

// Calls draw(size) with scene.frame's size as one of the two.
template <class Draw>
[[gnu::always_inline]] inline void WithFrameSize(Draw draw) {
    const FrameGeometry& g = scene.frame;
    if (g.detail == 1) draw(ScreenSize{});
    else draw(DetailSize{g.detail, g.width, g.height, g.bytes});
}

// The steps of DrawSmoothLine, for both paths: Numbers says how each value
// is computed and stored (see ExtendedNumbers in line_drawing.cpp).
template <class Numbers, class Size>
void SmoothLineStepsSized(uint8_t* frame, const Size size, float x1, float y1, float x2, float y2) {
    if (!SmoothLineShown(x1, y1, x2, y2, size.width, size.height)) return;
    // The frame's size in locals: a byte store may alias the scene.
    const int width = size.width, bytes = size.bytes;
    const float dx = Numbers::Difference(x2, x1);
    const float dy = Numbers::Difference(y2, y1);
    if (std::fabs(dx) > std::fabs(dy)) {
        // Mostly across: the row travels with its fraction in one 8.8
        // accumulator. Fraction and step are scaled by 255 against a row of
        // 256, so the drawn line is slightly flatter than the ideal one. The
        // accumulator is 16-bit at detail 1 and wraps at 2^16 K at K (its
        // rows reach 256 K, past the frame's 200 K).
        const float slope = Numbers::Quotient(dy, dx);
        float y0 = y1;
        if (x2 < x1) {
            std::swap(x1, x2);
            y0 = y2;
        }
        const int whole = Numbers::Whole(y0);
        const int fraction = Numbers::Times255(y0, whole);
        const int last = Numbers::Round(x2);
        const auto pixels = [&](int x, uint32_t a) {
            const int r = static_cast<int>(a >> 8);
            const int f = static_cast<int>(a & 0xFF);
            BlendLinePixel(frame, bytes, width * r + x, 255 - f);
            BlendLinePixel(frame, bytes, width * (r + 1) + x, f);
        };
        if (size.detail == 1) {
            // The 16-bit accumulator wraps by itself (no division for it).
            const uint16_t step = static_cast<uint16_t>(Numbers::Times255(slope, 0));
            uint16_t a16 = static_cast<uint16_t>(whole * 256 + fraction);
            for (int x = Numbers::Round(x1); x <= last; ++x, a16 = static_cast<uint16_t>(a16 + step)) pixels(x, a16);
        } else {
            const uint32_t wrap = 65536u * static_cast<uint32_t>(size.detail);
            const uint32_t step = WrapPosition(Numbers::Times255(slope, 0), wrap);
            uint32_t acc = WrapPosition(int64_t{whole} * 256 + fraction, wrap);
            for (int x = Numbers::Round(x1); x <= last; ++x) {
                pixels(x, acc);
                acc = acc + step;
                if (acc >= wrap) acc -= wrap;
            }
        }
    } else {
        // Mostly down (45 degrees included): a float32 column position
        // stepped once per row. Equal ends would make the slope 0/0; they
        // draw the single step of a one-row line instead.
        const float slope = (dy == 0) ? 0.0f : Numbers::Quotient(dx, dy);
        float position = x1;
        if (y2 < y1) {
            std::swap(y1, y2);
            position = x2;
        }
        // The ends lie inside the screen, so no loop counter wraps.
        const int last = Numbers::Round(y2);
        for (int y = Numbers::Round(y1); y <= last; ++y) {
            const int c = Numbers::Whole(position);
            const int f = Numbers::Times255(position, c);
            BlendLinePixel(frame, bytes, width * y + c, 255 - f);
            BlendLinePixel(frame, bytes, width * y + c + 1, f);
            position = Numbers::Sum(position, slope);
        }
    }
}

// Into a frame of scene.frame's size.
template <class Numbers>
void SmoothLineSteps(uint8_t* frame, float x1, float y1, float x2, float y2) {
    WithFrameSize([&](auto size) { SmoothLineStepsSized<Numbers>(frame, size, x1, y1, x2, y2); });
}

// Into frame_buffer.
template <class Numbers>
void SmoothLineSteps(float x1, float y1, float x2, float y2) {
    SmoothLineSteps<Numbers>(scene.frame_buffer.data(), x1, y1, x2, y2);
}

}  // namespace vx
