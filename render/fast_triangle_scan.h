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
#include <x86intrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include "render/fast_exact.h"
#include "render/fast_frame.h"
#include "render/frame_threads.h"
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

// The part of the frame one thread draws: bytes lo..hi-1. A span of a
// triangle that lies inside (see SetUpTriangles) starts at most one byte
// before its row, at the end of the row above, and ends within its row, so
// only such triangles' rows first_row..last_row can reach those bytes; the
// spans of other triangles may wrap anywhere and are clipped to the bytes.
// The whole frame is one band.
struct Band {
    int first_row = 0, last_row = kScreenHeight - 1;
    uint32_t lo = 0, hi = kFrameBytes;
};

// The band of rows r0..r1-1 (and row r1, see above).
inline Band BandOfRows(int r0, int r1) {
    Band b;
    b.first_row = r0;
    b.last_row = std::min(r1, kScreenHeight - 1);
    b.lo = static_cast<uint32_t>(kScreenWidth * r0);
    b.hi = static_cast<uint32_t>(kScreenWidth * r1);
    return b;
}

// The bytes a mode's spans may write. A banded span is clipped at both
// ends, and a 16-byte store must stay inside the band (it writes back the
// bytes past the span, which another thread may be drawing).
struct Window {
    uint32_t lo = 0, hi = kFrameBytes;

    // A span's end, dropping the bytes past the window (none for a span
    // known to lie inside, when the window is the frame).
    template <bool kInside, bool kBanded>
    [[gnu::always_inline]] uint32_t End(uint32_t e) const {
        if constexpr (kBanded) return e < hi ? e : hi;
        else return kInside || e < kFrameBytes ? e : kFrameBytes;
    }
    // Whether the 16 bytes from `at` lie inside the window.
    template <bool kInside, bool kBanded>
    [[gnu::always_inline]] bool SixteenFit(uint32_t at) const {
        if constexpr (kBanded) return at + 16 <= hi;
        else return kInside || at <= kFrameBytes - 16;
    }
    // How many pixels from s lie before the window.
    template <bool kBanded>
    [[gnu::always_inline]] uint32_t Before(uint32_t s) const {
        if constexpr (kBanded) return s < lo ? lo - s : 0;
        else return 0;
    }
};

// The rows of one triangle; with kBanded only rows first..last get spans
// (the edges still step through the rows before them).
template <bool kInside, bool kBanded, class Mode>
[[gnu::always_inline]] inline void DrawRows(const EdgeRows& r, const typename Mode::Extra& x, Mode& mode, int first,
                                            int last) {
    __m128 edges = _mm_set1_ps(r.start);
    __m128 steps = r.right ? _mm_setr_ps(r.upper_step, r.long_step, 0.0f, 0.0f)
                           : _mm_setr_ps(r.long_step, r.upper_step, 0.0f, 0.0f);
    mode.Start(x);
    int row = r.yA;
    const int upper_end = kBanded && last < r.yC ? last + 1 : r.yC;
    for (; row < upper_end; ++row) {
        if (!kBanded || row >= first) {
            uint32_t s, e;
            SpanEndsF(edges, s, e);
            mode.template Span<kInside, kBanded>(s, e);
        }
        // float32 additions, lane by lane: the plain extended sums rounded
        // to float32.
        edges = _mm_add_ps(edges, steps);
        mode.AdvanceLeftEdge();
    }
    if (r.yC == r.yB || (kBanded && upper_end != r.yC)) return;
    // The short edge C->B takes over on its side; the long edge runs on.
    if (r.right) {
        edges = _mm_move_ss(edges, _mm_set_ss(r.lower_start));
        steps = _mm_move_ss(steps, _mm_set_ss(r.lower_step));
        mode.RestartLeftEdge(x);
    } else {
        edges = _mm_unpacklo_ps(edges, _mm_set_ss(r.lower_start));
        steps = _mm_unpacklo_ps(steps, _mm_set_ss(r.lower_step));
    }
    const int lower_last = kBanded && last < r.last_row ? last : r.last_row;
    for (; row <= lower_last; ++row) {
        if (!kBanded || row >= first) {
            uint32_t s, e;
            SpanEndsF(edges, s, e);
            mode.template Span<kInside, kBanded>(s, e);
        }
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
template <bool kInside, bool kBanded, class Mode>
[[gnu::always_inline]] inline void DrawRowsOneLoop(const EdgeRows& r, const typename Mode::Extra& x, Mode& mode,
                                                   int first, int last) {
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
    int end = r.yC == r.yB ? r.yC - 1 : r.last_row;
    if (kBanded && last < end) end = last;
    for (int row = r.yA; row <= end; ++row) {
        // The long edge runs on from the upper part; only C->B starts at C.
        const __m128 at_c = _mm_and_ps(short_lane, _mm_castsi128_ps(_mm_set1_epi32(-static_cast<int>(row == r.yC))));
        edges = _mm_or_ps(_mm_and_ps(at_c, lower_edges), _mm_andnot_ps(at_c, edges));
        steps = _mm_or_ps(_mm_and_ps(at_c, lower_steps), _mm_andnot_ps(at_c, steps));
        if (!kBanded || row >= first) {
            uint32_t s, e;
            SpanEndsF(edges, s, e);
            mode.template Span<kInside, kBanded>(s, e);
        }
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

constexpr int kBlock = 8;
constexpr int kMaxBands = kMaxFrameThreads;  // a bit each in an unsigned

// The set-up of up to kBlock listed triangles, one lane each.
struct SetUpBlock {
    alignas(16) int32_t p[kBlock], a[kBlock], b[kBlock], c[kBlock];
    alignas(16) int32_t xA[kBlock], yA[kBlock], xB[kBlock], yB[kBlock], xC[kBlock], yC[kBlock];
    alignas(16) int32_t inside[kBlock];
    alignas(16) float mid_fraction[kBlock], mid_width[kBlock];
    alignas(16) float start[kBlock], long_step[kBlock], upper_step[kBlock], lower_start[kBlock], lower_step[kBlock];
    alignas(16) int32_t value[kBlock];  // a mode's own value per triangle (PrepareBlock)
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
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

[[gnu::always_inline]] inline Corners CornersOf(const SetUpBlock& block, int lane) {
    Corners t;
    t.a = block.a[lane], t.b = block.b[lane], t.c = block.c[lane];
    t.xA = block.xA[lane], t.yA = block.yA[lane], t.xB = block.xB[lane];
    t.yB = block.yB[lane], t.xC = block.xC[lane], t.yC = block.yC[lane];
    t.mid_fraction = block.mid_fraction[lane];
    t.mid_width = block.mid_width[lane];
    return t;
}

template <class Mode>
[[gnu::always_inline]] inline EdgeRows RowsOf(const SetUpBlock& block, int lane, const Corners& t) {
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
    return rows;
}

// One triangle's rows from its values (rows first..last only, with kBanded).
template <bool kBanded, class Mode>
[[gnu::always_inline]] inline void DrawPrepared(const typename Mode::Extra& extra, const EdgeRows& rows, Mode& mode,
                                                int first, int last) {
    if constexpr (Mode::kOneLoop) {
        if (Mode::kClipFree && rows.inside) DrawRowsOneLoop<true, kBanded>(rows, extra, mode, first, last);
        else DrawRowsOneLoop<false, kBanded>(rows, extra, mode, first, last);
    } else if (Mode::kClipFree && rows.inside) {
        DrawRows<true, kBanded>(rows, extra, mode, first, last);
    } else {
        DrawRows<false, kBanded>(rows, extra, mode, first, last);
    }
}

// One triangle's values and rows.
template <bool kBanded, class Mode>
[[gnu::always_inline]] inline void DrawTriangle(int32_t value, const Corners& t, const EdgeRows& rows, Mode& mode,
                                                int first, int last) {
    typename Mode::Extra extra;
    mode.Prepare(value, t, rows.right, extra);
    DrawPrepared<kBanded>(extra, rows, mode, first, last);
}

// Draws every listed triangle from poly_order(visible_count) down to 1. A
// mode supplies
//   struct Extra;                                 its per-triangle values
//   Window window;                                the bytes it may write
//   void PrepareBlock(SetUpBlock&);   (optional) values of a whole block,
//        into block.value
//   void Prepare(int32_t value, const Corners&, bool right, Extra&);
//        value: the triangle's block.value
//   void Carry(const Corners&);   (optional) for modes whose triangles of no
//        width use a value of the last triangle that had a width: sets it
//        from that triangle (Prepare does so for each triangle with a width)
//   void Start(const Extra&);   the upper part: gradients and left edge
//   void RestartLeftEdge(const Extra&);   the lower part's left edge, from C
//        (when the long edge is the right one)
//   void AdvanceLeftEdge();
//   template <bool kInside, bool kBanded> void Span(uint32_t s, uint32_t e);
//        s, e: the 16-bit span ends; kInside: the span needs no clipping
//        but the window's; kBanded: the window is a band, not the frame
//   static constexpr bool kClipFree;   whether to draw such triangles apart
//        (it pays where clipping costs much of a span)
//   static constexpr bool kOneLoop;    rows in one loop (Start only; RestartLeftEdge and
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
            const Corners t = CornersOf(block, lane);
            if (!Mode::kRules.draw_zero_width && t.mid_width == 0.0f) continue;
            DrawTriangle<false>(block.value[lane], t, RowsOf<Mode>(block, lane, t), mode, 0, kScreenHeight - 1);
        }
    }
}

// ---- The same on several threads, each drawing one band of rows ----
//
// First each thread sets up a share of the triangles, keeping each one's
// set-up and a list, per band, of the triangles that reach it; then each
// draws its band from those lists, in painting order. Every byte is written
// by one thread, by the same triangles in the same order, so the frame is
// the one a single thread draws. Moving a cache line between cores costs
// far more than computing on it, so a triangle's set-up fills one line and
// a band reads only the lines of its own triangles.

// The bands of one frame.
struct BandPlan {
    int bands = 1;
    BandPlan() = default;
    Band band[kMaxBands];
    // For each row: the first band whose rows reach down to it, the last
    // whose rows start at or above it.
    int8_t first_band[kScreenHeight], last_band[kScreenHeight];

    // Bands with about the same weight of rows each (weight: a count per
    // row; any split gives the same frame).
    BandPlan(int count, const int* weight) : bands(count) {
        int total = 0;
        for (int row = 0; row < kScreenHeight; ++row) total += weight[row];
        int r0 = 0, sum = 0, row = 0;
        for (int t = 0; t < count; ++t) {
            int r1 = kScreenHeight;
            if (t < count - 1) {
                // sum / total up to (t + 1) / count, without a division
                const int64_t goal = static_cast<int64_t>(total) * (t + 1);
                while (row < kScreenHeight && static_cast<int64_t>(sum + weight[row]) * count <= goal)
                    sum += weight[row++];
                r1 = std::max(row, r0);
            }
            band[t] = BandOfRows(r0, r1);
            r0 = r1;
        }
        // Both ends of the bands' rows grow with the band's number, so
        // each band's rows are one run of each table (a plan is made every
        // frame).
        for (int u = 0, from = 0; u < count; ++u) {
            const int to = u < count - 1 ? band[u].last_row + 1 : kScreenHeight;
            if (to > from) {
                std::memset(first_band + from, u, static_cast<size_t>(to - from));
                from = to;
            }
        }
        for (int u = 0; u < count; ++u) {
            const int from = band[u].first_row, to = u < count - 1 ? band[u + 1].first_row : kScreenHeight;
            if (to > from) std::memset(last_band + from, u, static_cast<size_t>(to - from));
        }
    }
};

// One listed triangle's set-up, in one cache line.
struct alignas(64) SetUpRecord {
    int16_t a, b, c, xA, yA, xB, yB, xC, yC;
    bool inside;
    bool drawn;             // passed the row rejection
    bool drawn_with_width;  // and has a width
    float mid_fraction, mid_width;
    float start, long_step, upper_step, lower_start, lower_step;
    int32_t value;
};
static_assert(sizeof(SetUpRecord) == 64);

[[gnu::always_inline]] inline void Record(const SetUpBlock& block, int lane, SetUpRecord& r) {
    r.a = static_cast<int16_t>(block.a[lane]), r.b = static_cast<int16_t>(block.b[lane]);
    r.c = static_cast<int16_t>(block.c[lane]);
    r.xA = static_cast<int16_t>(block.xA[lane]), r.yA = static_cast<int16_t>(block.yA[lane]);
    r.xB = static_cast<int16_t>(block.xB[lane]), r.yB = static_cast<int16_t>(block.yB[lane]);
    r.xC = static_cast<int16_t>(block.xC[lane]), r.yC = static_cast<int16_t>(block.yC[lane]);
    r.inside = block.inside[lane] != 0;
    r.drawn = (block.drawn >> lane) & 1;
    r.drawn_with_width = r.drawn && block.mid_width[lane] != 0.0f;
    r.mid_fraction = block.mid_fraction[lane], r.mid_width = block.mid_width[lane];
    r.start = block.start[lane], r.long_step = block.long_step[lane];
    r.upper_step = block.upper_step[lane], r.lower_start = block.lower_start[lane];
    r.lower_step = block.lower_step[lane];
    r.value = block.value[lane];
}

template <class Mode>
[[gnu::always_inline]] inline EdgeRows RowsOf(const SetUpRecord& r, const Corners& c) {
    EdgeRows rows;
    rows.yA = c.yA, rows.yC = c.yC, rows.yB = c.yB;
    rows.last_row = Mode::kRules.draw_bottom_row ? c.yB : c.yB - 1;
    rows.right = c.mid_width > 0.0f;
    rows.inside = r.inside;
    rows.start = r.start, rows.long_step = r.long_step, rows.upper_step = r.upper_step;
    rows.lower_start = r.lower_start, rows.lower_step = r.lower_step;
    return rows;
}

// The bands a set-up triangle's rows reach (every band for one that is
// not inside: its spans may wrap anywhere); none when it is not drawn.
template <class Mode>
[[gnu::always_inline]] inline unsigned BandsReached(bool drawn, float mid_width, bool inside, int yA, int yB,
                                                    const BandPlan& plan) {
    if (!drawn || (!Mode::kRules.draw_zero_width && mid_width == 0.0f)) return 0;
    const unsigned every_band = (1u << plan.bands) - 1;
    // An inside triangle's rows are yA..yB at most, all on the screen.
    if (!inside) return every_band;
    return ((2u << plan.last_band[yB]) - (1u << plan.first_band[yA])) & every_band;
}
template <class Mode>
[[gnu::always_inline]] inline unsigned BandsReached(const SetUpRecord& r, const BandPlan& plan) {
    return BandsReached<Mode>(r.drawn, r.mid_width, r.inside, r.yA, r.yB, plan);
}

// Record j is the listed triangle poly_order(visible_count - j); band u's
// list of share t lies at band_lists[first * bands + u * count] for the
// share's triangles first..first+count-1.
inline SetUpRecord set_up_records[kMaxEntries + kBlock];
inline int16_t band_lists[(kMaxEntries + kBlock) * kMaxBands];
inline int band_list_length[kMaxBands][kMaxBands];  // [share][band]

// Share t of `shares`: whole blocks, as triangles first..first+count-1.
[[gnu::always_inline]] inline void ShareOf(int visible_count, int t, int shares, int& first, int& count) {
    const int blocks = (visible_count + kBlock - 1) / kBlock;
    first = kBlock * (blocks * t / shares);
    const int end = std::min(visible_count, kBlock * (blocks * (t + 1) / shares));
    count = std::max(0, end - first);
}

[[gnu::always_inline]] inline Corners CornersOf(const SetUpRecord& r) {
    Corners t;
    t.a = r.a, t.b = r.b, t.c = r.c;
    t.xA = r.xA, t.yA = r.yA, t.xB = r.xB, t.yB = r.yB, t.xC = r.xC, t.yC = r.yC;
    t.mid_fraction = r.mid_fraction;
    t.mid_width = r.mid_width;
    return t;
}

template <class Mode>
[[gnu::always_inline]] inline void SetUpShare(int visible_count, int t, Mode& mode, const BandPlan& plan) {
    const Scene& s = scene;
    const int16_t* order = s.poly_order.data();
    const int16_t* vertex = s.poly_vertex.data();
    const int16_t* sx = s.screen_x.data();
    const int16_t* sy = s.screen_y.data();
    const int bands = plan.bands;
    int first, count;
    ShareOf(visible_count, t, bands, first, count);
    int16_t* lists = band_lists + first * bands;
    int length[kMaxBands] = {};
    for (int j = first; j < first + count; j += kBlock) {
        const int k = visible_count - j;
        SetUpBlock block;
        SetUpTriangles(order, k, std::min(k, kBlock), vertex, sx, sy, block);
        if constexpr (requires { mode.PrepareBlock(block); }) mode.PrepareBlock(block);
        for (int lane = 0; lane < kBlock; ++lane) {
            SetUpRecord& r = set_up_records[j + lane];
            Record(block, lane, r);
            for (unsigned reach = BandsReached<Mode>(r, plan); reach != 0; reach &= reach - 1) {
                const int u = __builtin_ctz(reach);
                lists[u * count + length[u]++] = static_cast<int16_t>(j + lane);
            }
        }
    }
    for (int u = 0; u < bands; ++u) band_list_length[t][u] = length[u];
}

// Draws band u from every share's list for it.
template <class Mode>
[[gnu::always_inline]] inline void DrawBand(int visible_count, Mode& mode, const BandPlan& plan, int u) {
    const Band& band = plan.band[u];
    mode.window = Window{band.lo, band.hi};
    constexpr bool kCarries = requires(const Corners& c) { mode.Carry(c); };
    int carried = -1;  // the record whose value the mode carries (-1: none yet)
    // The last record drawn with a width below `searched` (-1: none), so
    // that a run of triangles of no width is searched once.
    int searched = 0, found = -1;
    const int bands = plan.bands;
    for (int t = 0; t < bands; ++t) {
        int first, count;
        ShareOf(visible_count, t, bands, first, count);
        const int16_t* list = band_lists + first * bands + u * count;
        const int length = band_list_length[t][u];
        for (int n = 0; n < length; ++n) {
            if (n + 8 < length) __builtin_prefetch(&set_up_records[list[n + 8]]);
            if constexpr (requires { mode.Prefetch(set_up_records[0]); })
                if (n + 4 < length) mode.Prefetch(set_up_records[list[n + 4]]);
            const int j = list[n];
            const SetUpRecord& r = set_up_records[j];
            const Corners c = CornersOf(r);
            if constexpr (kCarries) {
                if (c.mid_width != 0.0f) {
                    carried = j;
                } else {
                    // The last triangle before this one drawn with a width
                    // gave the value it carries.
                    for (int q = j - 1; q >= searched; --q)
                        if (set_up_records[q].drawn_with_width) {
                            found = q;
                            break;
                        }
                    searched = j;
                    if (found != carried) {
                        if (found >= 0) mode.Carry(CornersOf(set_up_records[found]));
                        carried = found;
                    }
                }
            }
            const EdgeRows rows = RowsOf<Mode>(r, c);
            const int first_row = rows.inside ? band.first_row : 0;
            const int last_row = rows.inside ? band.last_row : kScreenHeight - 1;
            DrawTriangle<true>(r.value, c, rows, mode, first_row, last_row);
        }
    }
}

// Bands of about the same count of points each: the points' rows stand
// for where the work lies.
inline BandPlan PlanOfPoints(int bands) {
    const Scene& s = scene;
    const int16_t* sy = s.screen_y.data();
    // Two counts, for odd and even points: neighbouring points often share
    // a row, and one count would wait on its own last increment.
    int weight[2][kScreenHeight] = {};
    int i = 1;
    for (; i + 1 <= s.point_count; i += 2) {
        ++weight[0][std::clamp<int>(sy[i], 0, kScreenHeight - 1)];
        ++weight[1][std::clamp<int>(sy[i + 1], 0, kScreenHeight - 1)];
    }
    if (i <= s.point_count) ++weight[0][std::clamp<int>(sy[i], 0, kScreenHeight - 1)];
    for (int row = 0; row < kScreenHeight; ++row) weight[0][row] += weight[1][row];
    return BandPlan(bands, weight[0]);
}

// Where a mode's drawing time lay in its last frame in one batch: each
// band's time spread evenly over its rows, so that the next frame's bands
// take about as long as each other (any split draws the same frame).
struct RowCosts {
    int bands = 0;  // of the last frame; 0: none yet
    bool measured = false;
    BandPlan plan;  // the last frame's
    uint64_t ticks[kMaxBands] = {};
    int cost[kScreenHeight] = {};
};
template <class Mode>
inline RowCosts row_costs;

// This frame's bands: by the last frame's times when it had as many,
// otherwise by the points (or, while they are being transformed, rows of
// equal weight).
inline BandPlan PlanOfLastFrame(RowCosts& last, int bands, bool points_ready = true) {
    if (last.bands != bands) {
        last.bands = bands;
        last.measured = false;
        if (points_ready) return last.plan = PlanOfPoints(bands);
        int equal[kScreenHeight];
        std::fill(equal, equal + kScreenHeight, 1);
        return last.plan = BandPlan(bands, equal);
    }
    uint64_t total = 0;
    for (int u = 0; u < bands; ++u) total += last.ticks[u];
    // A band held up (the thread preempted) counts as twice the mean, and
    // no row as more than 2^22 ticks, so that the sums stay in range.
    const uint64_t most = 2 * total / bands + 1;
    for (int u = 0; u < bands; ++u) {
        const int r0 = static_cast<int>(last.plan.band[u].lo / kScreenWidth);
        const int r1 = static_cast<int>(last.plan.band[u].hi / kScreenWidth);
        if (r1 <= r0) continue;
        const uint64_t ticks = std::min(last.ticks[u], most) / static_cast<uint64_t>(r1 - r0);
        const int density = static_cast<int>(std::min<uint64_t>(ticks, 1u << 22)) + 1;
        for (int row = r0; row < r1; ++row) last.cost[row] = last.measured ? (last.cost[row] + density) / 2 : density;
    }
    last.measured = true;
    return last.plan = BandPlan(bands, last.cost);
}

struct BandJob {
    const void* prototype;  // the mode, which each thread copies
    int visible_count;
    BandPlan plan;
    std::atomic<int> set_up{0};  // threads done with their share of the set-up
};

// Each thread sets up its share of the triangles, waits for the others,
// then draws its band with its own copy of the mode. A mode may supply
// ForThread(t) (before) and Finish() (after).
template <class Mode>
[[gnu::always_inline]] inline void ScanBand(void* context, int t) {
    BandJob& job = *static_cast<BandJob*>(context);
    Mode mode = *static_cast<const Mode*>(job.prototype);
    if constexpr (requires { mode.ForThread(t); }) mode.ForThread(t);
    SetUpShare(job.visible_count, t, mode, job.plan);
    job.set_up.fetch_add(1, std::memory_order_acq_rel);
    SpinWait([&job] { return job.set_up.load(std::memory_order_acquire) == job.plan.bands; });
    DrawBand(job.visible_count, mode, job.plan, t);
    if constexpr (requires { mode.Finish(); }) mode.Finish();
}

// The listed (and sorted) triangles on the calling thread alone.
template <class Mode>
[[gnu::always_inline]] inline void ScanListedAlone(int visible_count, Mode& mode) {
    if constexpr (requires { mode.ForThread(0); }) mode.ForThread(0);
    ScanListed(visible_count, mode);
    if constexpr (requires { mode.Finish(); }) mode.Finish();
}

// Draws the listed triangles, in bands on the frame's threads when there
// are enough of them; band_task is ScanBand<Mode> (in a cloned function).
template <class Mode>
[[gnu::always_inline]] inline void ScanFrame(int visible_count, Mode& mode, FrameTask band_task) {
    const int threads = visible_count < BandedMinimum() ? 1 : ReadyFrameThreads();
    if (threads == 1) {
        ScanListedAlone(visible_count, mode);
        return;
    }
    BandJob job{&mode, visible_count, PlanOfPoints(threads)};
    RunFrameTasks(band_task, &job, threads);
}

// ---- Set-up beside the sort ----
//
// A triangle's set-up does not depend on where the sort puts it, so one
// thread can set up the listed triangles, by number, while another sorts
// them; then the triangles are drawn in painting order from their records
// (which stay in the cache of the thread that wrote them). Only the sorted
// order and the keys cross between the two.

inline SetUpRecord triangle_records[kMaxEntries + 1];  // by triangle number

// A mode may also supply
//   void PrepareAhead(int32_t value, const Corners&, bool right, Extra&);
//   void PrepareInOrder(bool with_width, Extra&);
// the part of Prepare that does not depend on the triangles before, done
// with the set-up, and the part that does (values carried from triangle to
// triangle), done in painting order.
template <class Mode>
concept PreparesAhead = requires(Mode& mode, typename Mode::Extra& x) {
    mode.PrepareAhead(0, Corners{}, true, x);
    mode.PrepareInOrder(true, x);
};
template <class Mode>
inline typename Mode::Extra extras_ahead[kMaxEntries + 1];  // by triangle number

// What drawing a triangle in a band takes, for a mode that prepares its
// values ahead, in as few cache lines as it fits (Gouraud one, Phong and
// the mapped modes two), which the set-up thread streams to memory and the
// bands read from there (a SetUpRecord and the values apart would take one
// more, and the bands would also read the corners' per-point values).
template <class Mode>
struct alignas(64) AheadRecord {
    typename Mode::Extra extra;  // first: vector values need no padding before them
    EdgeRows rows;
    bool with_width;  // mid_width != 0
};
template <class Mode>
inline AheadRecord<Mode> ahead_records[kMaxEntries + 1];  // by triangle number

constexpr uint32_t kDrawnWithWidth = 1u << kMaxBands;

// By triangle number, for drawing in bands beside the sort: a bit for
// each band the triangle reaches (none when it is not drawn), and
// kDrawnWithWidth.
inline uint32_t band_reach[kMaxEntries + 1];

// Sets up the triangles listed[first + 1 .. first + count] (in any order)
// into triangle_records, with the mode's PrepareAhead values. With a band
// plan, also notes in band_reach the bands each reaches, and a mode that
// prepares ahead gets its ahead_records instead.
template <class Mode>
[[gnu::always_inline]] inline void SetUpListed(const int16_t* listed, int first, int count, Mode& mode,
                                               const BandPlan* plan = nullptr) {
    const Scene& s = scene;
    const int16_t* vertex = s.poly_vertex.data();
    const int16_t* sx = s.screen_x.data();
    const int16_t* sy = s.screen_y.data();
    for (int k = first + count; k > first; k -= kBlock) {
        const int lanes = std::min(k - first, kBlock);
        SetUpBlock block;
        SetUpTriangles(listed, k, lanes, vertex, sx, sy, block);
        if constexpr (requires { mode.PrepareBlock(block); }) mode.PrepareBlock(block);
        for (int lane = 0; lane < lanes; ++lane) {
            const int p = block.p[lane];
            const Corners c = CornersOf(block, lane);
            const bool drawn = (block.drawn >> lane) & 1;
            const bool with_width = drawn && c.mid_width != 0.0f;
            if (plan)
                band_reach[p] = BandsReached<Mode>(drawn, c.mid_width, block.inside[lane] != 0, c.yA, c.yB, *plan) |
                                (with_width ? kDrawnWithWidth : 0);
            if constexpr (PreparesAhead<Mode>) {
                if (plan) {
                    if (drawn) {
                        AheadRecord<Mode> r;
                        r.rows = RowsOf<Mode>(block, lane, c);
                        r.with_width = with_width;
                        mode.PrepareAhead(block.value[lane], c, c.mid_width > 0.0f, r.extra);
                        // Streamed: the bands that read its lines last frame
                        // keep copies, which a plain store would first have
                        // to take back (a round trip to each core); whole
                        // lines written around the caches need none. The
                        // fence below orders them before what follows.
                        __m128i* to = reinterpret_cast<__m128i*>(&ahead_records<Mode>[p]);
                        const __m128i* from = reinterpret_cast<const __m128i*>(&r);
                        for (size_t k = 0; k < sizeof r / 16; ++k) _mm_stream_si128(to + k, _mm_load_si128(from + k));
                    }
                    continue;
                }
            }
            Record(block, lane, triangle_records[p]);
            if constexpr (PreparesAhead<Mode>)
                if (drawn) mode.PrepareAhead(block.value[lane], c, c.mid_width > 0.0f, extras_ahead<Mode>[p]);
        }
    }
    if constexpr (PreparesAhead<Mode>)
        if (plan) _mm_sfence();  // the streamed records, before the caller reports them done
}

// Draws poly_order(count) down to 1 from their records.
template <class Mode>
[[gnu::always_inline]] inline void DrawSorted(int count, Mode& mode) {
    const int16_t* order = scene.poly_order.data();
    for (int k = count; k >= 1; --k) {
        const int p = order[k];
        const SetUpRecord& r = triangle_records[p];
        if (!r.drawn) continue;
        const Corners c = CornersOf(r);
        if (!Mode::kRules.draw_zero_width && c.mid_width == 0.0f) continue;
        if constexpr (PreparesAhead<Mode>) {
            typename Mode::Extra& extra = extras_ahead<Mode>[p];
            mode.PrepareInOrder(c.mid_width != 0.0f, extra);
            DrawPrepared<false>(extra, RowsOf<Mode>(r, c), mode, 0, kScreenHeight - 1);
        } else {
            DrawTriangle<false>(r.value, c, RowsOf<Mode>(r, c), mode, 0, kScreenHeight - 1);
        }
    }
}

template <class Mode>
struct SortJob {
    Mode* mode;
    const int16_t* listed;
    int16_t count;
};

// Task 0 sets up, task 1 sorts.
template <class Mode>
[[gnu::always_inline]] inline void SetUpOrSort(void* context, int t) {
    const SortJob<Mode>& job = *static_cast<const SortJob<Mode>*>(context);
    if (t == 0) SetUpListed(job.listed, 0, job.count, *job.mode);
    else if (t == 1) FastSortListed(job.count);
}

inline int16_t listed_triangles[kMaxEntries + 1];

// Lists and sorts the front faces (poly_order, poly_depth) and draws them:
// the sort beside the set-up where a second thread is ready and there are
// enough of them; set_up_or_sort is SetUpOrSort<Mode> in a cloned
// function. Returns the count.
template <class Mode>
[[gnu::always_inline]] inline int16_t ListSortAndScan(Mode& mode, FrameTask set_up_or_sort) {
    const int16_t count = FastListPolygons(listed_triangles);
    if constexpr (requires { mode.ForThread(0); }) mode.ForThread(0);
    if (count >= BandedMinimum() && ReadyFrameThreads() >= 2) {
        SortJob<Mode> job{&mode, listed_triangles, count};
        RunFrameTasks(set_up_or_sort, &job, 2);
        DrawSorted(count, mode);
    } else {
        FastSortListed(count);
        ScanListed(count, mode);
    }
    if constexpr (requires { mode.Finish(); }) mode.Finish();
    return count;
}

// ---- Bands beside the sort ----
//
// The whole frame in one batch of tasks: every thread transforms a share
// of the points; then task 0 plans the bands, joins the lists and splits
// the sort into pieces, while every other task lists a share of the
// triangles, does the mode's per-point work for a share of the points and
// sets up an equal share of all the front faces by number (the set-up does
// not depend on the order), noting the bands each reaches; each task sorts
// pieces once done. Then, once every triangle is set up, each thread draws
// one band, taking the triangles that reach it in painting order from the
// sorted list: a stretch of it as soon as the pieces that hold it are
// sorted, so that no thread waits for the last piece before it starts.

constexpr int kBesideSortThreads = 4;  // fewer have none to spare for the set-up

// Into how many shares of three pieces the sort is split on `threads`:
// more cost the splitting task more time than they save.
inline int SortSharesBeside(int threads) { return std::min(4, threads / 2); }
// For each band: its triangles in painting order, each with (in the high
// half, for a mode that carries a value) 1 + the last triangle before it
// that was drawn with a width (0: none), whose value the mode needs.
inline int32_t band_walk[kMaxBands][kMaxEntries];
// Each set-up thread's part of the list: triangles and sort entries, 1..count.
inline int16_t part_listed[kMaxFrameThreads][kMaxEntries + 1];
inline int32_t part_keys[kMaxFrameThreads][kMaxEntries + 1];

// Each task's progress through a frame beside the sort, alone in its
// cache line with its part of the list's count: a task writes only its
// own, so arriving costs no line taken from the others, and a waiter reads
// the lines of all at once rather than one counter that every arrival
// takes in turn (on the VM we measure on a line takes 0.1-0.85 us to go to
// another core and back).
struct alignas(64) BesideProgress {
    std::atomic<uint64_t> stage{0};  // 8 * the job's frame + the last stage done
    int16_t part_count = 0;
    bool part_wide = false;
};
inline BesideProgress beside_progress[kMaxFrameThreads];
inline uint64_t beside_frames = 0;  // jobs made, on the calling thread

enum BesideStage : int { kTransformed = 1, kListed, kWorked, kSetUp };

struct BesideSortJob {
    const uint64_t base = 8 * ++beside_frames;  // this job's stages are above it, earlier jobs' below
    const void* prototype = nullptr;  // the mode, which each thread copies
    int16_t centre_x = 0, centre_y = 0;
    int threads = 1;           // the batch's tasks, a band each
    int sorters = 0;           // 1: task 0 joins the lists and splits the sort; the others list and set up
    PointWork work = nullptr;  // the per-point work, or none
    // A list already sorted into poly_order[1..count] instead (the points
    // already on the screen, no sorters): the set-up threads set up shares
    // of it.
    int given_count = -1;
    SharedListSort sort;  // sort.count: the list's length, once joined
    BandPlan plan;                    // made by task 0 (the first set-up task with a given list)
    std::atomic<int> planned{0};      // plan made
    bool clear = false;  // each task clears its band to 0 before drawing it

    void Reach(int t, BesideStage stage) const {
        beside_progress[t].stage.store(base + stage, std::memory_order_release);
    }
    // Waits until tasks first..first+count-1 have done stage.
    void AwaitAll(int first, int count, BesideStage stage) const {
        SpinWait([this, first, count, stage] {
            bool all = true;
            for (int t = first; t < first + count; ++t)
                all &= beside_progress[t].stage.load(std::memory_order_acquire) >= base + stage;
            return all;
        });
    }
};

// Band u's triangles of the painting order from down to to (triangle(k):
// the k-th), appended to walk at length; returns the new length. With
// kCarries, each with 1 + the last triangle before it drawn with a width
// (latest, kept from walk to walk) in the high half.
template <bool kCarries, class Triangle>
[[gnu::always_inline]] inline int BandWalk(int from, int to, Triangle triangle, int u, int32_t* walk, int length,
                                           int& latest) {
    for (int k = from; k >= to; --k) {
        const int p = triangle(k);
        const uint32_t reach = band_reach[p];
        walk[length] = kCarries ? p | (latest << 16) : p;
        length += static_cast<int>((reach >> u) & 1);
        if constexpr (kCarries)
            if (reach & kDrawnWithWidth) latest = p + 1;
    }
    return length;
}

// How far down from the top the sorted entries are final while the
// pieces of a shared sort are still being sorted (none: all are final).
class SortedFrontier {
public:
    explicit SortedFrontier(const SharedListSort* sort) : sort_(sort) {}
    // The lowest k such that entries k..`above` are final (above + 1 when
    // none is yet); with `wait`, waits until there is one at least.
    int FinalFrom(int above, bool wait) {
        if (!sort_ || next_ == sort_->held) return 1;
        const int q = sort_->by_position[next_];
        const SharedListSort::Piece& piece = sort_->piece[q];
        // Above the piece: between pieces, in place since the split.
        if (piece.hi < above) return piece.hi + 1;
        if (!sort_->piece_done[q].load(std::memory_order_acquire)) {
            if (!wait) return above + 1;
            const uint64_t start = __rdtsc();
            SpinWait([this, q] { return sort_->piece_done[q].load(std::memory_order_acquire) != 0; });
            waited += __rdtsc() - start;
        }
        ++next_;
        return piece.lo;
    }
    uint64_t waited = 0;  // ticks spent waiting

private:
    const SharedListSort* sort_;
    int next_ = 0;  // the first piece of by_position not yet final
};

// Draws band u of the sorted triangles count down to 1: those of the
// sorted entries (the triangle in the low 16 bits), or of poly_order; a
// stretch of entries as soon as the sort has made it final.
template <class Mode>
[[gnu::always_inline]] inline void DrawBandSorted(int count, const int32_t* sorted, Mode& mode, const BandPlan& plan,
                                                  int u, SortedFrontier& frontier) {
    const Band& band = plan.band[u];
    mode.window = Window{band.lo, band.hi};
    constexpr bool kCarries = requires(const Corners& c) { mode.Carry(c); };
    int32_t* walk = band_walk[u];
    int carried = 0;  // 1 + the triangle whose value the mode carries
    int latest = 0, length = 0, n = 0;
    for (int walked = count; walked >= 1 || n < length;) {
        // As far as the entries are final; waiting only when nothing
        // walked is left to draw.
        for (int to; walked >= 1 && (to = frontier.FinalFrom(walked, n == length)) <= walked; walked = to - 1)
            length = sorted ? BandWalk<kCarries>(walked, to, [sorted](int k) { return sorted[k] & 0xFFFF; }, u, walk,
                                                 length, latest)
                            : BandWalk<kCarries>(walked, to, [](int k) { return int{scene.poly_order[k]}; }, u, walk,
                                                 length, latest);
        if constexpr (PreparesAhead<Mode>) {
            for (; n < length; ++n) {
                if (n + 8 < length) {
                    const char* ahead = reinterpret_cast<const char*>(&ahead_records<Mode>[walk[n + 8] & 0xFFFF]);
                    for (size_t line = 0; line < sizeof(AheadRecord<Mode>); line += 64) __builtin_prefetch(ahead + line);
                }
                const int p = walk[n] & 0xFFFF;
                const AheadRecord<Mode>& r = ahead_records<Mode>[p];
                typename Mode::Extra extra = r.extra;
                if constexpr (kCarries) {
                    // A triangle of no width takes the value of the last one
                    // before it, in the whole painting order, that had a
                    // width: as if that one had been prepared just before.
                    if (r.with_width) {
                        carried = p + 1;
                    } else if (const int found = walk[n] >> 16; found != carried) {
                        if (found != 0) {
                            typename Mode::Extra from = ahead_records<Mode>[found - 1].extra;
                            mode.PrepareInOrder(true, from);
                        }
                        carried = found;
                    }
                }
                mode.PrepareInOrder(r.with_width, extra);
                const int first_row = r.rows.inside ? band.first_row : 0;
                const int last_row = r.rows.inside ? band.last_row : kScreenHeight - 1;
                DrawPrepared<true>(extra, r.rows, mode, first_row, last_row);
            }
            continue;
        }
        // A mode that carries a value prepares ahead (above).
        static_assert(PreparesAhead<Mode> || !kCarries);
        for (; n < length; ++n) {
            if (n + 8 < length) __builtin_prefetch(&triangle_records[walk[n + 8] & 0xFFFF]);
            if constexpr (requires { mode.Prefetch(triangle_records[0]); })
                if (n + 4 < length) mode.Prefetch(triangle_records[walk[n + 4] & 0xFFFF]);
            const SetUpRecord& r = triangle_records[walk[n] & 0xFFFF];
            const Corners c = CornersOf(r);
            const EdgeRows rows = RowsOf<Mode>(r, c);
            const int first_row = rows.inside ? band.first_row : 0;
            const int last_row = rows.inside ? band.last_row : kScreenHeight - 1;
            DrawTriangle<true>(r.value, c, rows, mode, first_row, last_row);
        }
    }
}

// Whole groups of 32 points (64 bytes of each screen table) or triangles
// per share, so that threads do not write to the same cache lines.
[[gnu::always_inline]] inline void RangeOf(int n, int t, int shares, int& first, int& last) {
    const int groups = (n + 31) / 32;
    first = 32 * (groups * t / shares) + 1;
    last = std::min(n, 32 * (groups * (t + 1) / shares));
}

template <class Mode>
[[gnu::always_inline]] inline void ScanBesideSort(void* context, int t) {
    BesideSortJob& job = *static_cast<BesideSortJob*>(context);
    Mode mode = *static_cast<const Mode*>(job.prototype);
    if constexpr (requires { mode.ForThread(t); }) mode.ForThread(t);
    const Scene& s = scene;
    const int threads = job.threads;
    const int setters = threads - job.sorters;
    const bool given = job.given_count >= 0;
    if (!given) {
        if (t < job.sorters) {
            // The bands' plan, which the set-up needs, while the others
            // transform the points (after them it would hold up the sort;
            // and as the points are not ready, the first frame's rows are
            // equal).
            job.plan = PlanOfLastFrame(row_costs<Mode>, threads, false);
            job.planned.store(1, std::memory_order_release);
        } else {
            int first, last;
            RangeOf(s.point_count, t - job.sorters, threads - job.sorters, first, last);
            FastTransformPointRange(Projection::kScreenXYZ, job.centre_x, job.centre_y, first, last);
        }
        job.Reach(t, kTransformed);
        job.AwaitAll(0, threads, kTransformed);
    }
    if (t < job.sorters) {
        job.AwaitAll(job.sorters, setters, kListed);
        const int32_t* keys[kMaxFrameThreads];
        int16_t counts[kMaxFrameThreads];
        bool wide[kMaxFrameThreads];
        for (int u = 0; u < setters; ++u) {
            keys[u] = part_keys[u];
            counts[u] = beside_progress[job.sorters + u].part_count;
            wide[u] = beside_progress[job.sorters + u].part_wide;
        }
        job.sort.count = JoinListedParts(keys, counts, wide, setters);
        SortListedShare(job.sort, 0);
    } else {
        // The list first: the sort waits for it.
        const int u = t - job.sorters;
        if (!given) {
            int from, to;
            RangeOf(s.poly_count, u, setters, from, to);
            BesideProgress& own = beside_progress[t];
            own.part_count = FastListPart(from, to, part_listed[u], part_keys[u], own.part_wide);
            job.Reach(t, kListed);
        }
        if (job.work) {
            int from, to;
            RangeOf(s.point_count, u, setters, from, to);
            job.work(from, to);
            job.Reach(t, kWorked);
        }
        // Values prepared ahead read the per-point values of every share.
        if constexpr (PreparesAhead<Mode>)
            if (job.work) job.AwaitAll(job.sorters, setters, kWorked);
        if (given && u == 0) {
            job.plan = PlanOfPoints(threads);
            job.planned.store(1, std::memory_order_release);
        } else {
            SpinWait([&job] { return job.planned.load(std::memory_order_acquire) != 0; });
        }
        if (given) {
            int first, count;
            ShareOf(job.given_count, u, setters, first, count);
            SetUpListed(scene.poly_order.data(), first, count, mode, &job.plan);
            job.Reach(t, kSetUp);
        } else {
            // The parts hold unequal counts of front faces: each set-up
            // thread takes an equal share of all of them, in list order.
            job.AwaitAll(job.sorters, setters, kListed);
            int16_t counts[kMaxFrameThreads];
            int total = 0;
            for (int q = 0; q < setters; ++q) total += counts[q] = beside_progress[job.sorters + q].part_count;
            const int from = total * u / setters, to = total * (u + 1) / setters;
            for (int q = 0, base = 0; q < setters && base < to; base += counts[q++]) {
                const int lo = std::max(from, base), hi = std::min(to, base + counts[q]);
                if (lo < hi) SetUpListed(part_listed[q], lo - base, hi - lo, mode, &job.plan);
            }
            job.Reach(t, kSetUp);
            // Then the pieces of the sort that are left.
            SortPiecesLeft(job.sort, t);
        }
    }
    // The drawing needs every record; the sorted list it takes a stretch
    // at a time, as the sort's pieces are done.
    job.AwaitAll(job.sorters, setters, kSetUp);
    const uint64_t start = __rdtsc();
    if (job.clear) {
        const Band& band = job.plan.band[t];
        std::memset(scene.frame_buffer.data() + band.lo, 0, band.hi - band.lo);
    }
    // The split's pieces are known here: task 0 made them, and every other
    // task waited for them before it took pieces.
    SortedFrontier frontier(given ? nullptr : &job.sort);
    DrawBandSorted(given ? job.given_count : job.sort.count, given ? nullptr : SortedEntries(), mode, job.plan, t,
                   frontier);
    if (!given) {
        row_costs<Mode>.ticks[t] = __rdtsc() - start - frontier.waited;
        // The sorted list into poly_order and poly_depth, a share each,
        // once the drawing no longer waits for it.
        int first, last;
        RangeOf(job.sort.count, t, threads, first, last);
        StoreSortedRange(first, last);
    }
    if constexpr (requires { mode.Finish(); }) mode.Finish();
}

// Transforms the points, lists, sorts and draws the front faces on
// `threads` (at least kBesideSortThreads) threads, running work (the
// per-point values the drawing needs) on shares of the points beside the
// sort; task is ScanBesideSort<Mode> in a cloned function. Objects of
// fewer triangles than BandedMinimum() are drawn on the calling thread
// alone.
template <class Mode>
[[gnu::always_inline]] inline void ScanBesideSortFrame(Mode& mode, FrameTask task, PointWork work, int threads,
                                                       int16_t centre_x, int16_t centre_y) {
    if (scene.poly_count < BandedMinimum()) {
        FastFrameClearIfAsked();
        FastTransformPoints(Projection::kScreenXYZ, centre_x, centre_y);
        const int16_t count = FastListPolygons(listed_triangles);
        if (work) work(1, scene.point_count);
        FastSortListed(count);
        ScanListedAlone(count, mode);
        return;
    }
    BesideSortJob job;
    job.prototype = &mode;
    job.centre_x = centre_x, job.centre_y = centre_y;
    job.threads = threads;
    job.sort.ways = SortSharesBeside(threads);
    job.sorters = 1;
    job.sort.store_later = true;
    job.work = work;
    job.clear = TakeFastFrameClear();
    RunFrameTasks(task, &job, threads);
}

// Phong and the mapped modes: the whole frame in one batch on four or
// more threads; on two or three the shared sort (work beside it), then
// bands. beside_task is ScanBesideSort<Mode>, band_task ScanBand<Mode>.
template <class Mode>
[[gnu::always_inline]] inline void ScanFrameInBands(Mode& mode, FrameTask beside_task, FrameTask band_task,
                                                    PointWork work, int16_t centre_x, int16_t centre_y) {
    const int threads = ReadyFrameThreads(scene.poly_count);
    if (threads >= kBesideSortThreads) {
        ScanBesideSortFrame(mode, beside_task, work, threads, centre_x, centre_y);
        return;
    }
    FastFrameClearIfAsked();
    FastTransformPoints(Projection::kScreenXYZ, centre_x, centre_y);
    ScanFrame(FastListAndSortPolygons(threads, work), mode, band_task);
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
