// The one triangle scan conversion of the five filled modes.
//
// Each edge is a float32 linear frame-buffer position (row_base + x) that
// gains its float32 step (dx per row + 320) once per row; a span covers
// floor(left_pos) .. floor(right_pos) - 1 as 16-bit unsigned positions, so
// spans past column 319 continue on the next row: there is no clipping.
//
// At detail K the same with rows of 320 K bytes and 200 K rows: the rows
// that reject a triangle are 0 and 200 K, span ends are taken modulo
// frame.wrap (2^16 at K = 1), and the edge positions and steps are doubles
// (the sums and quotient of the steps rounded as double arithmetic rounds
// them): float32 holds a 16-bit position with 8 bits of fraction, but not
// the positions of a larger frame, whose edges would drift by pixels.
// The modes differ only in the few points of ScanRules and in what they carry
// along the left edge and across a span.
//
// A mode is a small struct that models TriangleSpans (below); a
// static_assert beside each mode says so.
#pragma once

#include <concepts>
#include <cstdint>

#include "core/scene_state.h"

namespace vx {

struct ScanRules {
    bool draw_bottom_row;   // the lower part ends at row yB (else at yB - 1)
    bool paint_empty_span;  // a span with e <= s still paints the byte at s
    bool draw_zero_width;   // mid_width = 0: drawn with the long edge left (else skipped)
};

// A triangle's corners in row order (A top, B bottom, C middle) and the
// values of C's row.
struct TriangleSetup {
    int a = 0, b = 0, c = 0;  // point numbers
    int xA = 0, yA = 0, xB = 0, yB = 0, xC = 0, yC = 0;
    float mid_fraction = 0.0f;  // (yC - yA) / (yB - yA)
    float mid_width = 0.0f;     // from C to the long edge on C's row; > 0: long edge right
};

// The hooks of a plain mode:
//   kRules                      the rules it changes
//   BeginTriangle(t)            per-triangle gradients
//   StartLeftEdge(from, to, rows)  left-edge values at point `from`,
//                               stepping towards point `to` over `rows` rows
//   StepLeftEdge()              once per row, after the span
//   BeginSpan()                 span values from the left edge
//   PixelValue(value)           false leaves the pixel as it is
//   NextPixel()                 after every span position
template <class Mode>
concept TriangleSpans = requires(Mode& mode, const TriangleSetup& t, uint8_t& value) {
    { Mode::kRules } -> std::convertible_to<ScanRules>;
    mode.BeginTriangle(t);
    mode.StartLeftEdge(int{0}, int{0}, int{1});
    mode.StepLeftEdge();
    mode.BeginSpan();
    { mode.PixelValue(value) } -> std::same_as<bool>;
    mode.NextPixel();
};

// Orders triangle p's corners and applies the row rejection (no height, a
// corner on row 0 or above, or on row frame.height or below). False: not
// drawn at all.
bool SetUpTriangle(int p, TriangleSetup& t);

// Span ends of a row as positions modulo frame.wrap (16-bit unsigned at
// detail 1); false when a floor lies outside the 32-bit range, which makes
// the span empty.
bool SpanEnds(ext left_pos, ext right_pos, uint32_t& s, uint32_t& e);

// Start of an edge on the row at row_base.
inline float EdgeStart(int x, uint32_t row_base) { return StoreF32(static_cast<ext>(x) + row_base); }

// Change of an edge's position from one row to the next.
inline float EdgeStep(int dx, int dy) {
    return StoreF32(static_cast<ext>(dx) / static_cast<ext>(dy) + 320.0L);
}

// A float32 value plus its float32 step, rounded back to float32.
inline float StepF32(float value, float step) {
    return StoreF32(static_cast<ext>(value) + static_cast<ext>(step));
}

// The change per pixel of a value carried across a row, from its values
// at the corners: ((a - c) + (b - a) mid_fraction) / mid_width.
inline ext RowGradient(ext a, ext b, ext c, float mid_fraction, float mid_width) {
    return ((a - c) + (b - a) * static_cast<ext>(mid_fraction)) / static_cast<ext>(mid_width);
}

// The float32 change per row of a value carried down an edge from `from`
// to `to` over `rows` rows.
inline float EdgeValueStep(float from, float to, int rows) {
    return StoreF32((static_cast<ext>(to) - static_cast<ext>(from)) / static_cast<ext>(rows));
}

// The edge arithmetic of a frame: float32 at detail 1, double beyond.
template <class Position>
struct EdgeNumbers;
template <>
struct EdgeNumbers<float> {
    static float Start(int x, uint32_t row_base) { return EdgeStart(x, row_base); }
    static float Step(int dx, int dy, int) { return EdgeStep(dx, dy); }
    static float Add(float pos, float step) { return StepF32(pos, step); }
};
template <>
struct EdgeNumbers<double> {
    static double Start(int x, uint32_t row_base) { return static_cast<double>(x) + row_base; }  // exact
    static double Step(int dx, int dy, int width) {
        const double quotient = static_cast<double>(dx) / static_cast<double>(dy);
        return quotient + static_cast<double>(width);
    }
    static double Add(double pos, double step) { return pos + step; }
};

template <TriangleSpans Mode>
void ScanSpan(ext left_pos, ext right_pos, Mode& mode) {
    uint32_t s = 0, e = 0;
    if (!SpanEnds(left_pos, right_pos, s, e)) return;
    uint8_t* const frame = scene.frame_buffer.data();
    const uint32_t bytes = static_cast<uint32_t>(scene.frame.bytes);
    uint8_t value = 0;
    mode.BeginSpan();
    if (e <= s) {
        if constexpr (Mode::kRules.paint_empty_span) {
            if (s < bytes && mode.PixelValue(value)) frame[s] = value;
        }
        return;
    }
    for (uint32_t pos = s; pos < e; ++pos) {
        // A wrapped position can lie past the buffer: such bytes are dropped.
        if (pos < bytes && mode.PixelValue(value)) frame[pos] = value;
        mode.NextPixel();
    }
}

template <class Position, TriangleSpans Mode>
void ScanTriangleRows(const TriangleSetup& t, Mode& mode) {
    using Numbers = EdgeNumbers<Position>;
    const uint32_t width = static_cast<uint32_t>(scene.frame.width), wrap = scene.frame.wrap;
    // The rejection keeps yA in 1 .. height - 1: no row base wraps.
    uint32_t row_base = WrapPosition(int64_t{width} * t.yA, wrap);
    const bool long_edge_right = t.mid_width > 0.0f;
    Position left_pos = 0, left_step = 0, right_pos = 0, right_step = 0;
    const Position long_pos = Numbers::Start(t.xA, row_base);
    const Position long_step = Numbers::Step(t.xB - t.xA, t.yB - t.yA, width);
    if (long_edge_right) {
        right_pos = long_pos;
        right_step = long_step;
    } else {
        left_pos = long_pos;
        left_step = long_step;
        mode.StartLeftEdge(t.a, t.b, t.yB - t.yA);
    }

    auto draw_row = [&] {
        ScanSpan(left_pos, right_pos, mode);
        right_pos = Numbers::Add(right_pos, right_step);
        left_pos = Numbers::Add(left_pos, left_step);
        mode.StepLeftEdge();
    };

    if (t.yA != t.yC) {
        const Position pos = Numbers::Start(t.xA, row_base);
        const Position step = Numbers::Step(t.xC - t.xA, t.yC - t.yA, width);
        if (long_edge_right) {
            left_pos = pos;
            left_step = step;
            mode.StartLeftEdge(t.a, t.c, t.yC - t.yA);
        } else {
            right_pos = pos;
            right_step = step;
        }
        for (int row = t.yA; row < t.yC; ++row) {
            draw_row();
            row_base = WrapPosition(int64_t{row_base} + width, wrap);
        }
    }

    if (t.yC != t.yB) {
        // The long edge runs on from the upper part; only C->B starts here.
        const Position pos = Numbers::Start(t.xC, row_base);
        const Position step = Numbers::Step(t.xB - t.xC, t.yB - t.yC, width);
        if (long_edge_right) {
            left_pos = pos;
            left_step = step;
            mode.StartLeftEdge(t.c, t.b, t.yB - t.yC);
        } else {
            right_pos = pos;
            right_step = step;
        }
        const int last_row = Mode::kRules.draw_bottom_row ? t.yB : t.yB - 1;
        for (int row = t.yC; row <= last_row; ++row) draw_row();
    }
}

// Draws triangle p from its screen_x, screen_y with the given mode.
template <TriangleSpans Mode>
void ScanTriangle(int p, Mode& mode) {
    TriangleSetup t;
    if (!SetUpTriangle(p, t)) return;
    if (t.mid_width == 0.0f && !Mode::kRules.draw_zero_width) return;
    mode.BeginTriangle(t);
    if (scene.frame.detail == 1) ScanTriangleRows<float>(t, mode);
    else ScanTriangleRows<double>(t, mode);
}

}  // namespace vx
