// The shared scan conversion on the fast path: the same rows, the same
// float32 edge positions and the same spans as ScanTriangle, with the
// per-triangle set-up in float and double where that is provably exact and
// few data-dependent branches (most triangles are a few pixels big, so
// their set-up and their rows cost more than their pixels).
//
// A mode is a struct with the ScanRules of its plain twin and the members
// that ScanListed names.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "render/fast_exact.h"
#include "render/triangle_scan.h"
#include "shell/scene_state.h"

namespace vx::fast {

struct Corners {
    int a, b, c;  // point numbers of A (top), B (bottom), C (middle)
    int xA, yA, xB, yB, xC, yC;
    float mid_fraction;
    float mid_width;
};

// SetUpTriangle on the raw tables.
[[gnu::always_inline]] inline bool SetUpCorners(const int16_t* vertex, const int16_t* sx, const int16_t* sy,
                                                Corners& t) {
    const int p1 = vertex[1], p2 = vertex[2], p3 = vertex[3];
    const int y1 = sy[p1], y2 = sy[p2], y3 = sy[p3];
    // The same comparisons as the plain ordering, which settle ties,
    // written as selections.
    const bool swap12 = y2 < y1;
    const int a0 = swap12 ? p2 : p1, b0 = swap12 ? p1 : p2;
    const int ya0 = swap12 ? y2 : y1, yb0 = swap12 ? y1 : y2;
    const bool three_last = y3 > yb0;
    const bool three_first = !three_last && y3 < ya0;
    const int a = three_first ? p3 : a0, ya = three_first ? y3 : ya0;
    const int b = three_last ? p3 : b0, yb = three_last ? y3 : yb0;
    const int c = three_last ? b0 : three_first ? a0 : p3;
    const int yc = three_last ? yb0 : three_first ? ya0 : y3;
    if (ya == yb || ya <= 0 || yb >= kScreenHeight) return false;
    t.a = a, t.b = b, t.c = c;
    t.yA = ya, t.yB = yb, t.yC = yc;
    t.xA = sx[a], t.xB = sx[b], t.xC = sx[c];
    // One float32 division: the extended quotient rounded to float32.
    t.mid_fraction = static_cast<float>(yc - ya) / static_cast<float>(yb - ya);
    // Exact in double: mid_fraction >= 2^-8 (or 0) has no bits below 2^-31,
    // so (xB - xA) * mid_fraction + (xA - xC), below 2^17 in magnitude,
    // needs at most 48 bits; one rounding, to float32, as in the plain code.
    t.mid_width = static_cast<float>(static_cast<double>(t.xB - t.xA) * static_cast<double>(t.mid_fraction) +
                                     static_cast<double>(t.xA - t.xC));
    return true;
}

// EdgeStep in double. t = dx / dy + 320 with |dx| < 2^16, 1 <= dy <= 199.
// Either t is a dyadic rational, then its denominator divides dy (<= 2^7)
// and it is a float32 (at most 24 bits below 2^17), or it is not, and then
// its distance to any halfway point between float32 values of its binade
// [2^E, 2^(E+1)) (odd multiples of 2^(E-24)) is at least 2^(E-24) / dy >
// 2^(E-32), with E >= -8 as |t| >= 1 / dy. The double evaluation errs by at
// most 2^-53 (|dx / dy| + |t|) <= 2^-53 (2|t| + 320) < 2^(E-32), and the
// extended one by less, so both round to the float32 nearest t. (A
// reciprocal of dy would break the exact t = 0 of dx = -320 dy.)
[[gnu::always_inline]] inline float EdgeStepF(int dx, int dy) {
    return static_cast<float>(static_cast<double>(dx) / static_cast<double>(dy) + 320.0);
}

// Span ends. An edge starts at x + row_base (|x| <= 2^15, row_base < 2^16)
// and gains a step of magnitude below 2^17 on each of at most 199 rows, so
// it stays below 2^25 in magnitude: always inside the 32-bit range that
// SpanEnds demands, and truncation to int32 is defined. The two edges
// travel together in lanes 0 (left) and 1 (right) of one vector, and the
// floors are taken together: truncate, then subtract 1 where that went up.
// The low 16 bits of each floor are the 16-bit unsigned span ends.
[[gnu::always_inline]] inline void SpanEndsF(__m128 edges, uint32_t& s, uint32_t& e) {
    const __m128i t = _mm_cvttps_epi32(edges);
    const __m128i f = _mm_add_epi32(t, _mm_castps_si128(_mm_cmplt_ps(edges, _mm_cvtepi32_ps(t))));
    s = static_cast<uint32_t>(_mm_extract_epi16(f, 0));
    e = static_cast<uint32_t>(_mm_extract_epi16(f, 2));
}

// The edges of one triangle, found in the first pass (see ScanListed).
struct EdgeRows {
    int yA, yC, yB, last_row;  // last_row: the lower part's last row
    bool right;                // the long edge is the right one
    bool inside;               // every span lies inside bytes 0..63983 (see SetUpEdges)
    float start;               // xA + 320 yA, where both edges start
    float long_step, upper_step, lower_start, lower_step;
};

// The shared set-up of a triangle that is drawn; false when it is not.
template <class Mode>
[[gnu::always_inline]] inline bool SetUpEdges(const int16_t* vertex, const int16_t* sx, const int16_t* sy, Corners& t,
                                              EdgeRows& r) {
    if (!SetUpCorners(vertex, sx, sy, t)) return false;
    if (!Mode::kRules.draw_zero_width && t.mid_width == 0.0f) return false;
    // The long edge is on the right when mid_width > 0. Both edges of the
    // upper part start at A; when yA = yC the short one is never used, nor
    // is the lower part's when yC = yB (so its row counts may be taken as 1).
    r.yA = t.yA;
    r.yC = t.yC;
    r.yB = t.yB;
    r.last_row = Mode::kRules.draw_bottom_row ? t.yB : t.yB - 1;
    r.right = t.mid_width > 0.0f;
    // With every corner on columns 0..319 and the last row at most 198, a
    // span stays on its row: an edge's exact column lies between its ends,
    // and its float32 position, below 2^16, gains at most half of 2^-7 of
    // rounding a row, under 0.78 over 198 rows; so its floor lies within
    // [row_base + min x - 1, row_base + max x], every span (one byte past
    // an empty one included) inside 319..63679, and 16 bytes from its start
    // inside the buffer. Such spans need no clipping.
    const int x_low = std::min(t.xA, std::min(t.xB, t.xC)), x_high = std::max(t.xA, std::max(t.xB, t.xC));
    r.inside = x_low >= 0 && x_high < kScreenWidth && t.yB <= kScreenHeight - 2;
    r.start = static_cast<float>(t.xA + kScreenWidth * t.yA);  // exact: below 2^17
    r.long_step = EdgeStepF(t.xB - t.xA, t.yB - t.yA);
    r.upper_step = EdgeStepF(t.xC - t.xA, t.yC > t.yA ? t.yC - t.yA : 1);
    r.lower_start = static_cast<float>(t.xC + kScreenWidth * t.yC);
    r.lower_step = EdgeStepF(t.xB - t.xC, t.yB > t.yC ? t.yB - t.yC : 1);
    return true;
}

// The rows of one triangle.
template <bool kInside, class Mode>
[[gnu::always_inline]] inline void DrawRows(const EdgeRows& r, const typename Mode::Extra& x, Mode& mode) {
    __m128 edges = _mm_set1_ps(r.start);
    __m128 steps = r.right ? _mm_setr_ps(r.upper_step, r.long_step, 0.0f, 0.0f)
                           : _mm_setr_ps(r.long_step, r.upper_step, 0.0f, 0.0f);
    mode.Start(x);
    int row = r.yA;
    for (; row < r.yC; ++row) {
        uint32_t s, e;
        SpanEndsF(edges, s, e);
        mode.template Span<kInside>(s, e);
        // float32 additions, lane by lane: the plain extended sums rounded
        // to float32.
        edges = _mm_add_ps(edges, steps);
        mode.AdvanceLeftEdge();
    }
    if (r.yC == r.yB) return;
    // The short edge C->B takes over on its side; the long edge runs on.
    if (r.right) {
        edges = _mm_move_ss(edges, _mm_set_ss(r.lower_start));
        steps = _mm_move_ss(steps, _mm_set_ss(r.lower_step));
    } else {
        edges = _mm_unpacklo_ps(edges, _mm_set_ss(r.lower_start));
        steps = _mm_unpacklo_ps(steps, _mm_set_ss(r.lower_step));
    }
    mode.Lower(x);
    for (; row <= r.last_row; ++row) {
        uint32_t s, e;
        SpanEndsF(edges, s, e);
        mode.template Span<kInside>(s, e);
        edges = _mm_add_ps(edges, steps);
        mode.AdvanceLeftEdge();
    }
}

// Draws every listed triangle from poly_order(visible_count) down to 1. A
// mode supplies
//   struct Extra;                                 its per-triangle values
//   void Prepare(int p, const Corners&, bool right, Extra&);
//   void Start(const Extra&);   the upper part: gradients and left edge
//   void Lower(const Extra&);   the lower part's left edge
//   void AdvanceLeftEdge();
//   template <bool kInside> void Span(uint32_t s, uint32_t e);
//        s, e: the 16-bit span ends; kInside: the span needs no clipping
//   static constexpr bool kClipFree;   whether to draw such triangles apart
//        (it pays where clipping costs much of a span)
// Prepare runs in painting order, so values that pass from one triangle to
// the next (gradients kept by a triangle of no width) still do. (Setting up
// a batch of triangles before drawing their rows was measured slower.)
template <class Mode>
[[gnu::always_inline]] inline void ScanListed(int visible_count, Mode& mode) {
    const Scene& s = scene;
    const int16_t* order = s.poly_order.data();
    const int16_t* vertex = s.poly_vertex.data();
    const int16_t* sx = s.screen_x.data();
    const int16_t* sy = s.screen_y.data();
    for (int k = visible_count; k >= 1; --k) {
        const int p = order[k];
        Corners t;
        EdgeRows rows;
        if (!SetUpEdges<Mode>(vertex + 4 * p, sx, sy, t, rows)) continue;
        typename Mode::Extra extra;
        mode.Prepare(p, t, rows.right, extra);
        if (Mode::kClipFree && rows.inside) DrawRows<true>(rows, extra, mode);
        else DrawRows<false>(rows, extra, mode);
    }
}

// ---- Span writing ----

// A byte mask of the first n (0..16) lanes.
[[gnu::always_inline]] inline __m128i FirstBytes(uint32_t n) {
    alignas(16) static constexpr uint8_t kOnes[32] = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOnes + 16 - n));
}

// Writes the lanes of `bytes` selected by `mask` to frame[at..at+15]
// (at + 16 <= 64000): the other bytes are read and written back unchanged.
[[gnu::always_inline]] inline void BlendStore(uint8_t* frame, uint32_t at, __m128i bytes, __m128i mask) {
    __m128i* p = reinterpret_cast<__m128i*>(frame + at);
    const __m128i old = _mm_loadu_si128(p);
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(mask, bytes), _mm_andnot_si128(mask, old)));
}

}  // namespace vx::fast
