#include "render/line_drawing.h"

#include <cassert>
#include <cmath>
#include <utility>

namespace vx {

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
    // No clipping: a line with either end off the screen is dropped whole.
    // Everything below relies on this: both ends lie on the screen, so every
    // position visited lies inside the bounding box of the two ends.
    if (!LineShown(x1, y1, x2, y2)) return;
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

void DrawSmoothLine(float x1, float y1, float x2, float y2) {
    if (!SmoothLineShown(x1, y1, x2, y2)) return;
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

}  // namespace vx
