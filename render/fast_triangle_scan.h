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
#include <bit>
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

// The edges of one triangle (see SetUpTriangles).
struct EdgeRows {
    int yA, yC, yB, last_row;  // last_row: the lower part's last row
    bool right;                // the long edge is the right one
    bool inside;               // every span lies inside bytes 0..63983 (see SetUpTriangles)
    float start;               // xA + 320 yA, where both edges start
    float long_step, upper_step, lower_start, lower_step;
};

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

// The rows of one triangle in a single loop, for modes that carry nothing
// along the left edge (kOneLoop): at row yC the short edge's lane takes
// C->B by a selection rather than in a second loop, and which lane is the
// short one is a selection too. (The exit of a second loop and the
// branches on the side are what the predictor rarely guesses on triangles
// a few rows high; for modes with left-edge values the selections they
// would need each row cost more than that.)
template <bool kInside, class Mode>
[[gnu::always_inline]] inline void DrawRowsOneLoop(const EdgeRows& r, const typename Mode::Extra& x, Mode& mode) {
    const __m128 right = _mm_castsi128_ps(_mm_set1_epi32(-static_cast<int>(r.right)));
    const __m128 long_right = _mm_setr_ps(r.upper_step, r.long_step, 0.0f, 0.0f);
    const __m128 long_left = _mm_setr_ps(r.long_step, r.upper_step, 0.0f, 0.0f);
    __m128 steps = _mm_or_ps(_mm_and_ps(right, long_right), _mm_andnot_ps(right, long_left));
    __m128 edges = _mm_set1_ps(r.start);
    const __m128 lower_edges = _mm_set1_ps(r.lower_start), lower_steps = _mm_set1_ps(r.lower_step);
    const __m128 short_lane = _mm_or_ps(_mm_and_ps(right, _mm_castsi128_ps(_mm_setr_epi32(-1, 0, 0, 0))),
                                        _mm_andnot_ps(right, _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, 0))));
    mode.Start(x);
    // With yC = yB there is no lower part, not even the bottom row.
    const int last = r.yC == r.yB ? r.yC - 1 : r.last_row;
    for (int row = r.yA; row <= last; ++row) {
        // The long edge runs on from the upper part; only C->B starts at C.
        const __m128 at_c = _mm_and_ps(short_lane, _mm_castsi128_ps(_mm_set1_epi32(-static_cast<int>(row == r.yC))));
        edges = _mm_or_ps(_mm_and_ps(at_c, lower_edges), _mm_andnot_ps(at_c, edges));
        steps = _mm_or_ps(_mm_and_ps(at_c, lower_steps), _mm_andnot_ps(at_c, steps));
        uint32_t s, e;
        SpanEndsF(edges, s, e);
        mode.template Span<kInside>(s, e);
        edges = _mm_add_ps(edges, steps);
    }
}

// ---- Set-up of eight triangles at a time ----
//
// SetUpTriangle and the edges of ScanTriangle on the raw tables, lane by
// lane in vectors (the vector types compile to AVX2 in the AVX2 clones and
// to pairs of SSE2 operations elsewhere), every operation correctly
// rounded as the scalar one would be:
// - the corners are ordered by the same comparisons as the plain code,
//   which settle ties, written as selections;
// - mid_fraction is one float32 division: the extended quotient rounded
//   to float32;
// - mid_width is exact in double: mid_fraction >= 2^-8 (or 0) has no bits
//   below 2^-31, so (xB - xA) * mid_fraction + (xA - xC), below 2^17 in
//   magnitude, needs at most 48 bits; one rounding, to float32, as in the
//   plain code; the long edge is on the right when it is > 0;
// - both edges of the upper part start at A, xA + 320 yA (exact: below
//   2^17); when yA = yC the short one is never used, nor is the lower
//   part's when yC = yB, so their row counts may be taken as 1;
// - with every corner on columns 0..319 and the last row at most 198, a
//   span stays on its row: an edge's exact column lies between its ends,
//   and its float32 position, below 2^16, gains at most half of 2^-7 of
//   rounding a row, under 0.78 over 198 rows; so its floor lies within
//   [row_base + min x - 1, row_base + max x], every span (one byte past an
//   empty one included) inside 319..63679, and 16 bytes from its start
//   inside the buffer. Such spans (`inside`) need no clipping.

// Every helper is inlined, so no vector crosses a call and the warning that
// 32-byte vectors pass differently without AVX does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
namespace lanes {
typedef int32_t I4 __attribute__((vector_size(16)));
typedef float F4 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));
typedef int64_t L4 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline I4 Load(const int32_t* p) {
    I4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline F4 Load(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void Store(int32_t* p, I4 v) { std::memcpy(p, &v, sizeof v); }
[[gnu::always_inline]] inline void Store(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }
// mask lanes are all ones or all zeros
[[gnu::always_inline]] inline I4 Select(I4 mask, I4 yes, I4 no) { return (mask & yes) | (~mask & no); }
[[gnu::always_inline]] inline D4 Select(L4 mask, D4 yes, D4 no) {
    return std::bit_cast<D4>((mask & std::bit_cast<L4>(yes)) | (~mask & std::bit_cast<L4>(no)));
}
[[gnu::always_inline]] inline D4 Magnitude(D4 v) { return Select(v < 0.0, -v, v); }
[[gnu::always_inline]] inline D4 Double(I4 v) { return __builtin_convertvector(v, D4); }
[[gnu::always_inline]] inline D4 Double(F4 v) { return __builtin_convertvector(v, D4); }
[[gnu::always_inline]] inline F4 Float(D4 v) { return __builtin_convertvector(v, F4); }
[[gnu::always_inline]] inline F4 Float(I4 v) { return __builtin_convertvector(v, F4); }
// Truncation, for lanes that are whole or within the int32 range.
[[gnu::always_inline]] inline I4 Truncate(D4 v) { return __builtin_convertvector(v, I4); }
// EdgeStepF lane by lane (dy >= 1 in every lane).
[[gnu::always_inline]] inline F4 EdgeSteps(I4 dx, I4 dy) { return Float(Double(dx) / Double(dy) + 320.0); }
}  // namespace lanes
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

constexpr int kBlock = 8;

// The set-up of up to kBlock listed triangles, one lane each.
struct SetUpBlock {
    alignas(16) int32_t p[kBlock], a[kBlock], b[kBlock], c[kBlock];
    alignas(16) int32_t xA[kBlock], yA[kBlock], xB[kBlock], yB[kBlock], xC[kBlock], yC[kBlock];
    alignas(16) int32_t inside[kBlock];
    alignas(16) float mid_fraction[kBlock], mid_width[kBlock];
    alignas(16) float start[kBlock], long_step[kBlock], upper_step[kBlock], lower_start[kBlock], lower_step[kBlock];
    int drawn;  // a bit per lane that passes the row rejection
};

// Fills `block` with the triangles poly_order(k), poly_order(k - 1), ...,
// count (1..kBlock) of them; spare lanes repeat the first and are not drawn.
[[gnu::always_inline]] inline void SetUpTriangles(const int16_t* order, int k, int count, const int16_t* vertex,
                                                  const int16_t* sx, const int16_t* sy, SetUpBlock& block) {
    using namespace lanes;
    for (int lane = 0; lane < kBlock; ++lane) block.p[lane] = order[lane < count ? k - lane : k];
    int drawn = 0;
    for (int h = 0; h < kBlock; h += 4) {
        // Vectors built from scalars in registers (writing lanes to memory
        // and loading them whole would stall on the store forwarding).
        const int16_t* v0 = vertex + 4 * block.p[h];
        const int16_t* v1 = vertex + 4 * block.p[h + 1];
        const int16_t* v2 = vertex + 4 * block.p[h + 2];
        const int16_t* v3 = vertex + 4 * block.p[h + 3];
        const I4 p1v = {v0[1], v1[1], v2[1], v3[1]}, p2v = {v0[2], v1[2], v2[2], v3[2]}, p3v = {v0[3], v1[3], v2[3], v3[3]};
        const I4 x1v = {sx[v0[1]], sx[v1[1]], sx[v2[1]], sx[v3[1]]}, x2v = {sx[v0[2]], sx[v1[2]], sx[v2[2]], sx[v3[2]]},
                 x3v = {sx[v0[3]], sx[v1[3]], sx[v2[3]], sx[v3[3]]};
        const I4 y1v = {sy[v0[1]], sy[v1[1]], sy[v2[1]], sy[v3[1]]}, y2v = {sy[v0[2]], sy[v1[2]], sy[v2[2]], sy[v3[2]]},
                 y3v = {sy[v0[3]], sy[v1[3]], sy[v2[3]], sy[v3[3]]};
        // The plain ordering's selections.
        const I4 swap12 = y2v < y1v;
        const I4 a0 = Select(swap12, p2v, p1v), b0 = Select(swap12, p1v, p2v);
        const I4 ya0 = Select(swap12, y2v, y1v), yb0 = Select(swap12, y1v, y2v);
        const I4 xa0 = Select(swap12, x2v, x1v), xb0 = Select(swap12, x1v, x2v);
        const I4 three_last = y3v > yb0;
        const I4 three_first = ~three_last & (y3v < ya0);
        const I4 a = Select(three_first, p3v, a0), ya = Select(three_first, y3v, ya0), xa = Select(three_first, x3v, xa0);
        const I4 b = Select(three_last, p3v, b0), yb = Select(three_last, y3v, yb0), xb = Select(three_last, x3v, xb0);
        const I4 c = Select(three_last, b0, Select(three_first, a0, p3v));
        const I4 yc = Select(three_last, yb0, Select(three_first, ya0, y3v));
        const I4 xc = Select(three_last, xb0, Select(three_first, xa0, x3v));
        const I4 rejected = (ya == yb) | (ya <= 0) | (yb >= kScreenHeight);
        const I4 one = {1, 1, 1, 1};
        const I4 height = Select(rejected, one, yb - ya);  // no division by zero in rejected lanes
        const F4 mid_fraction = Float(yc - ya) / Float(height);
        const F4 mid_width = Float(Double(xb - xa) * Double(mid_fraction) + Double(xa - xc));
        const I4 x_low = Select(xa < xb, xa, xb), x_high = Select(xa > xb, xa, xb);
        const I4 low = Select(xc < x_low, xc, x_low), high = Select(xc > x_high, xc, x_high);
        const I4 inside = (low >= 0) & (high < kScreenWidth) & (yb <= kScreenHeight - 2);
        const I4 upper_rows = Select(yc > ya, yc - ya, one), lower_rows = Select(yb > yc, yb - yc, one);
        Store(block.a + h, a), Store(block.b + h, b), Store(block.c + h, c);
        Store(block.xA + h, xa), Store(block.yA + h, ya), Store(block.xB + h, xb);
        Store(block.yB + h, yb), Store(block.xC + h, xc), Store(block.yC + h, yc);
        Store(block.inside + h, inside);
        Store(block.mid_fraction + h, mid_fraction), Store(block.mid_width + h, mid_width);
        Store(block.start + h, Float(xa + kScreenWidth * ya));
        Store(block.long_step + h, EdgeSteps(xb - xa, height));
        Store(block.upper_step + h, EdgeSteps(xc - xa, upper_rows));
        Store(block.lower_start + h, Float(xc + kScreenWidth * yc));
        Store(block.lower_step + h, EdgeSteps(xb - xc, lower_rows));
        for (int lane = 0; lane < 4; ++lane) drawn |= (rejected[lane] == 0) << (h + lane);
    }
    block.drawn = drawn & ((1 << count) - 1);
}

// Draws every listed triangle from poly_order(visible_count) down to 1. A
// mode supplies
//   struct Extra;                                 its per-triangle values
//   void PrepareBlock(const SetUpBlock&);   (optional) values of a whole block
//   void Prepare(const SetUpBlock&, int lane, const Corners&, bool right, Extra&);
//   void Start(const Extra&);   the upper part: gradients and left edge
//   void Lower(const Extra&);   the lower part's left edge
//   void AdvanceLeftEdge();
//   template <bool kInside> void Span(uint32_t s, uint32_t e);
//        s, e: the 16-bit span ends; kInside: the span needs no clipping
//   static constexpr bool kClipFree;   whether to draw such triangles apart
//        (it pays where clipping costs much of a span)
//   static constexpr bool kOneLoop;    rows in one loop (Start only; Lower and
//        AdvanceLeftEdge are not called)
// Prepare runs in painting order, so values that pass from one triangle to
// the next (gradients kept by a triangle of no width) still do. The corners
// and edges are set up eight triangles at a time, before their rows.
template <class Mode>
[[gnu::always_inline]] inline void ScanListed(int visible_count, Mode& mode) {
    const Scene& s = scene;
    const int16_t* order = s.poly_order.data();
    const int16_t* vertex = s.poly_vertex.data();
    const int16_t* sx = s.screen_x.data();
    const int16_t* sy = s.screen_y.data();
    for (int k = visible_count; k >= 1; k -= kBlock) {
        SetUpBlock block;
        SetUpTriangles(order, k, std::min(k, kBlock), vertex, sx, sy, block);
        if constexpr (requires { mode.PrepareBlock(block); }) mode.PrepareBlock(block);
        for (int bits = block.drawn; bits != 0; bits &= bits - 1) {
            const int lane = __builtin_ctz(static_cast<unsigned>(bits));
            Corners t;
            t.a = block.a[lane], t.b = block.b[lane], t.c = block.c[lane];
            t.xA = block.xA[lane], t.yA = block.yA[lane], t.xB = block.xB[lane];
            t.yB = block.yB[lane], t.xC = block.xC[lane], t.yC = block.yC[lane];
            t.mid_fraction = block.mid_fraction[lane];
            t.mid_width = block.mid_width[lane];
            if (!Mode::kRules.draw_zero_width && t.mid_width == 0.0f) continue;
            EdgeRows rows;
            rows.yA = t.yA, rows.yC = t.yC, rows.yB = t.yB;
            rows.last_row = Mode::kRules.draw_bottom_row ? t.yB : t.yB - 1;
            rows.right = t.mid_width > 0.0f;
            rows.inside = block.inside[lane] != 0;
            rows.start = block.start[lane];
            rows.long_step = block.long_step[lane];
            rows.upper_step = block.upper_step[lane];
            rows.lower_start = block.lower_start[lane];
            rows.lower_step = block.lower_step[lane];
            typename Mode::Extra extra;
            mode.Prepare(block, lane, t, rows.right, extra);
            if constexpr (Mode::kOneLoop) {
                if (Mode::kClipFree && rows.inside) DrawRowsOneLoop<true>(rows, extra, mode);
                else DrawRowsOneLoop<false>(rows, extra, mode);
            } else if (Mode::kClipFree && rows.inside) {
                DrawRows<true>(rows, extra, mode);
            } else {
                DrawRows<false>(rows, extra, mode);
            }
        }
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
