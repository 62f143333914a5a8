// The shared scan conversion on the fast path: the same rows, the same
// float32 edge positions and the same spans as ScanTriangle, for the sorted
// triangles of a frame, set up eight at a time (triangle_setup.h).
//
// A mode is a struct that models ScanMode (below); a static_assert beside
// each mode says so, so that a misspelt hook fails to compile.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <utility>

#include "render/fast/triangle_setup.h"
#include "render/triangle_scan.h"
#include "shell/state/scene_state.h"

namespace vx::fast {

// The hooks every mode supplies:
//   kRules                the ScanRules of its plain twin
//   kClipFree             draw triangles whose spans need no clipping apart
//                         (it pays where clipping costs much of a span)
//   kOneLoop              rows in one loop (see DrawRowsOneLoop)
//   Extra                 its per-triangle values
//   PrepareBlock(block)   values of a whole block, into block.value
//   Prepare(value, t, right, extra)   a triangle's values, in painting
//                         order (values may pass from one to the next);
//                         value is its block.value
//   Start(extra)          the upper part: gradients and left edge
//   Span<kInside>(s, e)   s, e: the 16-bit span ends; kInside: the span
//                         lies inside bytes 319..63679
//   Finish()              after the last triangle
template <class Mode>
concept SpanMode = requires(Mode& mode, SetUpBlock& block, const TriangleSetup& t, typename Mode::Extra& extra,
                            uint32_t s, uint32_t e) {
    { Mode::kRules } -> std::convertible_to<ScanRules>;
    { Mode::kClipFree } -> std::convertible_to<bool>;
    { Mode::kOneLoop } -> std::convertible_to<bool>;
    mode.PrepareBlock(block);
    mode.Prepare(int32_t{0}, t, true, extra);
    mode.Start(std::as_const(extra));
    mode.template Span<true>(s, e);
    mode.template Span<false>(s, e);
    mode.Finish();
};

// A mode that carries values down the left edge (not kOneLoop) also has
//   RestartLeftEdge(extra)   the lower part's left edge, from C (when the
//                            long edge is the right one)
//   AdvanceLeftEdge()        once per row
template <class Mode>
concept LeftEdgeMode = SpanMode<Mode> && requires(Mode& mode, const typename Mode::Extra& extra) {
    mode.RestartLeftEdge(extra);
    mode.AdvanceLeftEdge();
};

template <class Mode>
concept ScanMode = SpanMode<Mode> && (Mode::kOneLoop || LeftEdgeMode<Mode>);

// A span's end, dropping the bytes past the frame (none for a span known
// to lie inside).
template <bool kInside>
[[gnu::always_inline]] inline uint32_t SpanEnd(uint32_t e) {
    return kInside || e < kFrameBytes ? e : kFrameBytes;
}
// Whether the 16 bytes from `at` lie inside the frame.
template <bool kInside>
[[gnu::always_inline]] inline bool SixteenFit(uint32_t at) {
    return kInside || at <= kFrameBytes - 16;
}

// Span ends. An edge starts at x + row_base (|x| <= 2^15, row_base < 2^16)
// and gains a step of magnitude below 2^17 on each of at most 199 rows, so
// it stays below 2^25 in magnitude: always inside the 32-bit range that
// SpanEnds demands, and truncation to int32 is defined. The two edges
// travel together in lanes 0 (left) and 1 (right) of one vector, and the
// floors are taken together. The low 16 bits of each floor are the 16-bit
// unsigned span ends.
[[gnu::always_inline]] inline void SpanEndsF(__m128 edges, uint32_t& s, uint32_t& e) {
    const __m128i f = simd::FloorLanes(edges);
    s = static_cast<uint32_t>(_mm_extract_epi16(f, 0));
    e = static_cast<uint32_t>(_mm_extract_epi16(f, 2));
}

// The rows of one triangle.
template <bool kInside, LeftEdgeMode Mode>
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
        mode.RestartLeftEdge(x);
    } else {
        edges = _mm_unpacklo_ps(edges, _mm_set_ss(r.lower_start));
        steps = _mm_unpacklo_ps(steps, _mm_set_ss(r.lower_step));
    }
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
template <bool kInside, SpanMode Mode>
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
    const int end = r.yC == r.yB ? r.yC - 1 : r.last_row;
    for (int row = r.yA; row <= end; ++row) {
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

template <bool kInside, ScanMode Mode>
[[gnu::always_inline]] inline void DrawTriangleRows(const EdgeRows& rows, const typename Mode::Extra& x, Mode& mode) {
    if constexpr (Mode::kOneLoop) DrawRowsOneLoop<kInside>(rows, x, mode);
    else DrawRows<kInside>(rows, x, mode);
}

constexpr int kPrefetchFrom = 32000;        // triangles
constexpr int kPrefetchAhead = 4 * kBlock;  // listed triangles

// Draws the sorted triangles poly_order(visible_count) down to 1.
template <ScanMode Mode>
[[gnu::always_inline]] inline void ScanSorted(int visible_count, Mode& mode) {
    const Scene& s = scene;
    const int32_t* order = s.poly_order.data();
    const int32_t* vertex = s.poly_vertex.data();
    const int16_t* sx = s.screen_x.data();
    const int16_t* sy = s.screen_y.data();
    // A large mesh's triangle rows do not stay in the caches, and the depth
    // order visits them at random: ask for them a few blocks ahead.
    const bool far = s.poly_count > kPrefetchFrom;
    const float* poly_normal = s.poly_normal.data();
    for (int k = visible_count; k >= 1; k -= kBlock) {
        if (far)
            for (int ahead = k - kPrefetchAhead, lane = 0; lane < kBlock && ahead - lane >= 1; ++lane) {
                const int p = order[ahead - lane];
                __builtin_prefetch(vertex + 4 * p);
                __builtin_prefetch(poly_normal + 4 * p);
            }
        SetUpBlock block;
        SetUpTriangles(order, k, std::min(k, kBlock), vertex, sx, sy, block);
        mode.PrepareBlock(block);
        for (int bits = block.drawn; bits != 0; bits &= bits - 1) {
            const int lane = __builtin_ctz(static_cast<unsigned>(bits));
            const TriangleSetup t = CornersOf(block, lane);
            if (!Mode::kRules.draw_zero_width && t.mid_width == 0.0f) continue;
            const EdgeRows rows = RowsOf(block, lane, t, Mode::kRules);
            typename Mode::Extra extra;
            mode.Prepare(block.value[lane], t, rows.right, extra);
            if (Mode::kClipFree && rows.inside) DrawTriangleRows<true>(rows, extra, mode);
            else DrawTriangleRows<false>(rows, extra, mode);
        }
    }
    mode.Finish();
}

}  // namespace vx::fast
