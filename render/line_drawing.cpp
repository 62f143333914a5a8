#include "render/line_drawing.h"

#include <cassert>
#include <utility>

namespace vx {

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
    DrawLineInto(scene.frame_buffer.data(), x1, y1, x2, y2, colour);
}

void DrawLineInto(uint8_t* frame, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
    // No clipping: a line with either end off the screen is dropped whole.
    // Everything below relies on this: both ends lie on the screen, so every
    // position visited lies inside the bounding box of the two ends.
    if (!LineShown(x1, y1, x2, y2)) return;
    if (y2 < y1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Positions are 16-bit at detail 1; at K they are 32-bit (with both ends
    // on the screen no position wraps in either width).
    const uint32_t width = static_cast<uint32_t>(scene.frame.width);
    [[maybe_unused]] const uint32_t bytes = static_cast<uint32_t>(scene.frame.bytes);
    const uint8_t value = static_cast<uint8_t>(colour);
    const uint32_t start = width * static_cast<uint32_t>(y1) + static_cast<uint32_t>(x1);
    const uint32_t end = width * static_cast<uint32_t>(y2) + static_cast<uint32_t>(x2);
    int run_signed = x2 - x1;
    uint32_t step = 1;
    if (run_signed < 0) {
        run_signed = -run_signed;
        step = static_cast<uint32_t>(-1);
    }
    const uint32_t run = static_cast<uint32_t>(run_signed);
    const uint32_t rise = static_cast<uint32_t>(y2 - y1);
    uint32_t position = start;
    if (run > rise) {
        // Half the longer difference to start with: after run steps the
        // position is exactly the end point, which is not written.
        uint32_t acc = run / 2;
        do {
            assert(position < bytes);
            frame[position] = value;
            acc = acc + rise;
            position = position + step;
            if (acc >= run) {
                position = position + width;
                acc = acc - run;
            }
        } while (position != end);
    } else {
        // One pixel per row, end point included; the step past the last row
        // leaves the position above end (at most end + width + 1, no wrap).
        uint32_t acc = rise / 2;
        do {
            assert(position < bytes);
            frame[position] = value;
            acc = acc + run;
            position = position + width;
            if (acc >= rise) {
                position = position + step;
                acc = acc - rise;
            }
        } while (position <= end);
    }
}

namespace {

// The plain arithmetic of the smooth line: extended precision, each value
// stored as the line's own rules say.
struct ExtendedNumbers {
    static float Difference(float a, float b) { return StoreF32(static_cast<ext>(a) - b); }
    static float Quotient(float a, float b) { return StoreF32(static_cast<ext>(a) / b); }
    static float Sum(float a, float b) { return StoreF32(static_cast<ext>(a) + b); }
    static int Round(float v) { return StoreI16(v); }
    static int Whole(float v) { return TruncI16(v); }
    static int Times255(float v, int whole) { return StoreI16((static_cast<ext>(v) - whole) * 255); }
};

}  // namespace

void DrawSmoothLine(float x1, float y1, float x2, float y2) { DrawSmoothLineInto(scene.frame_buffer.data(), x1, y1, x2, y2); }

void DrawSmoothLineInto(uint8_t* frame, float x1, float y1, float x2, float y2) {
    SmoothLineSteps<ExtendedNumbers>(frame, x1, y1, x2, y2);
}

}  // namespace vx
