// The shared scan conversion on the fast path: the same rows, the same
// float32 edge positions and the same spans as ScanTriangle, for the sorted
// triangles of a frame, set up eight at a time (triangle_setup.h).
//
// A mode is a struct that models ScanMode (below); a static_assert beside
// each mode says so, so that a misspelt hook fails to compile.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <type_traits>
#include <cstdint>
#include <utility>

#include "core/scene_state.h"
#include "render/fast/scratch.h"
#include "render/fast/triangle_setup.h"
#include "render/frame_workers.h"
#include "render/triangle_scan.h"

namespace vx::fast {

// How a span is clipped: not at all (it lies inside bytes 319..63679, or
// their like at detail K), to the whole frame (one painter: the band starts
// at byte 0, which no test is needed for), or to a band of it.
enum class Clip { kNone, kFrame, kBand };

// The hooks every mode supplies:
//   kRules                the ScanRules of its plain twin
//   kClipFree             draw triangles whose spans need no clipping apart
//                         (it pays where clipping costs much of a span)
//   kOneLoop              carries nothing down the left edge: its rows
//                         are one loop (see DrawTriangleRows)
//   Extra                 its per-triangle values
//   PrepareBlock(block)   values of a whole block, into block.value
//   Prepare(value, t, right, extra)   a triangle's values, in painting
//                         order (values may pass from one to the next);
//                         value is its block.value
//   Start(extra)          the upper part: gradients and left edge
//   Span<kClip>(s, e)     s, e: the 16-bit span ends; kClip: how the span
//                         is clipped (see Clip)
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
    mode.template Span<Clip::kNone>(s, e);
    mode.template Span<Clip::kFrame>(s, e);
    mode.template Span<Clip::kBand>(s, e);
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

// The frame bytes [lo, hi) one painter writes: the whole frame on one
// thread; on many, each paints every triangle clipped to its own band, so
// that every byte gets the same writes in the same order. A span known to
// lie inside is drawn unclipped (Clip::kNone) only when the band is the
// whole frame.
struct Band {
    uint32_t lo = 0;
    uint32_t hi = static_cast<uint32_t>(scene.frame.bytes);
    int number = 0;  // of the frame's bands

    // A span's first byte, the bytes before the band dropped.
    template <Clip kClip>
    [[gnu::always_inline]] uint32_t Start(uint32_t s) const {
        return kClip != Clip::kBand || s >= lo ? s : lo;
    }
    // A span's end, dropping the bytes past the band.
    template <Clip kClip>
    [[gnu::always_inline]] uint32_t End(uint32_t e) const {
        return kClip == Clip::kNone || e < hi ? e : hi;
    }
    // Whether the 16 bytes from `at` lie inside the band (a 16-byte blend
    // rewrites them all).
    template <Clip kClip>
    [[gnu::always_inline]] bool SixteenFit(uint32_t at) const {
        return kClip == Clip::kNone || ((kClip != Clip::kBand || at >= lo) && at + 16 <= hi);
    }
    bool Whole() const { return lo == 0 && hi == static_cast<uint32_t>(scene.frame.bytes); }
};

// The span ends of a block's rows, row by row with a lane per triangle
// (see EdgesOfBlock).
struct BlockRows {
    alignas(32) int32_t left[kScreenHeight][kBlock];
    alignas(32) int32_t right[kScreenHeight][kBlock];
    alignas(32) int32_t count[kBlock];  // rows of each lane, 0 for a lane not drawn
};

// The edges of every drawn triangle of `block`, eight lanes at once. Each
// row's two edges are the float32 values a triangle's own loop would step
// to: the long edge and the upper short edge start at A, the lower short
// edge C->B takes over on its side at row yC. A triangle's rows run from
// yA to its lower part's last row, or to yC - 1 when yC = yB (then there
// is no lower part, not even the bottom row). Stepping eight triangles
// together spares each one its own chain of dependent additions and a
// loop exit the predictor rarely guesses.
//
// Span ends. In every lane, drawn or not, an edge starts at x + 320 y of
// 16-bit corners (below 2^24 in magnitude) and gains a step below 2^17 on
// each of at most 199 rows (lanes past their own last row step on to the
// block's longest), so it stays below 2^26: truncation to int32 is defined.
// The low 16 bits of each floor are the 16-bit unsigned span ends.
[[gnu::always_inline]] inline void EdgesOfBlock(const SetUpBlock& block, const ScanRules& rules, BlockRows& rows) {
    using simd::F8;
    using simd::I8;
    const I8 yA = simd::Load<I8>(block.yA), yB = simd::Load<I8>(block.yB), yC = simd::Load<I8>(block.yC);
    const I8 lane_bits = {1, 2, 4, 8, 16, 32, 64, 128};
    const I8 drawn = (lane_bits & block.drawn) != 0;
    const I8 last_row = rules.draw_bottom_row ? yB : yB - 1;
    const I8 end = yC == yB ? yC - 1 : last_row;
    const I8 count = drawn ? end - yA + 1 : I8{};
    simd::Store(rows.count, count);
    int most = 0;
    for (int lane = 0; lane < kBlock; ++lane) most = count[lane] > most ? count[lane] : most;
    // The long edge is on the right where mid_width > 0.
    const I8 long_right = simd::Load<F8>(block.mid_width) > 0.0f;
    const F8 start = simd::Load<F8>(block.start), long_step = simd::Load<F8>(block.long_step);
    const F8 upper_step = simd::Load<F8>(block.upper_step);
    const F8 lower_start = simd::Load<F8>(block.lower_start), lower_step = simd::Load<F8>(block.lower_step);
    F8 left = start, right = start;
    F8 left_step = long_right ? upper_step : long_step, right_step = long_right ? long_step : upper_step;
    const I8 row_c = yC - yA;
    for (int q = 0; q < most; ++q) {
        const I8 at_c = row_c == q;
        const I8 left_turns = at_c & long_right, right_turns = at_c & ~long_right;
        left = left_turns ? lower_start : left;
        left_step = left_turns ? lower_step : left_step;
        right = right_turns ? lower_start : right;
        right_step = right_turns ? lower_step : right_step;
        simd::Store(rows.left[q], simd::Floor(left));
        simd::Store(rows.right[q], simd::Floor(right));
        // float32 additions, lane by lane: the plain extended sums rounded
        // to float32.
        left = left + left_step;
        right = right + right_step;
    }
}

[[gnu::always_inline]] inline uint32_t SpanStart(const BlockRows& rows, int q, int lane) {
    return static_cast<uint32_t>(rows.left[q][lane]) & 0xFFFF;
}
[[gnu::always_inline]] inline uint32_t SpanStop(const BlockRows& rows, int q, int lane) {
    return static_cast<uint32_t>(rows.right[q][lane]) & 0xFFFF;
}

// The rows of the block's triangle in `lane`, whose upper part has `upper`
// rows (yC - yA).
template <Clip kClip, ScanMode Mode>
[[gnu::always_inline]] inline void DrawTriangleRows(const BlockRows& rows, int lane, int upper, bool long_right,
                                                    const typename Mode::Extra& x, Mode& mode) {
    const int count = rows.count[lane];
    mode.Start(x);
    if constexpr (Mode::kOneLoop) {
        for (int q = 0; q < count; ++q) mode.template Span<kClip>(SpanStart(rows, q, lane), SpanStop(rows, q, lane));
    } else {
        int q = 0;
        for (; q < upper && q < count; ++q) {
            mode.template Span<kClip>(SpanStart(rows, q, lane), SpanStop(rows, q, lane));
            mode.AdvanceLeftEdge();
        }
        if (q == count) return;  // yC = yB: no lower part
        // With the short edge on the left, the left-edge values restart at C.
        if (long_right) mode.RestartLeftEdge(x);
        for (; q < count; ++q) {
            mode.template Span<kClip>(SpanStart(rows, q, lane), SpanStop(rows, q, lane));
            mode.AdvanceLeftEdge();
        }
    }
}

// A span end at detail K > 1: the floor of a double edge position (below
// 2^28 in magnitude: corners x + 320 K y below 2^24, steps below 2^17 on at
// most 200 K rows), modulo the frame's wrap.
[[gnu::always_inline]] inline uint32_t WideSpanEnd(double pos, uint32_t wrap) {
    const int64_t v = static_cast<int64_t>(std::floor(pos));
    return v >= 0 && v < static_cast<int64_t>(wrap) ? static_cast<uint32_t>(v) : WrapPosition(v, wrap);
}

// One row of DrawTriangleWide: its span, then the edges step on. (Not a
// lambda: one the compiler leaves out of line takes the mode's address,
// which then lives in memory, reloaded after every frame byte stored.)
template <Clip kClip, ScanMode Mode>
[[gnu::always_inline]] inline void WideRow(double& left, double left_step, double& right, double right_step,
                                           uint32_t wrap, Mode& mode) {
    using Numbers = EdgeNumbers<double>;
    mode.template Span<kClip>(WideSpanEnd(left, wrap), WideSpanEnd(right, wrap));
    right = Numbers::Add(right, right_step);
    left = Numbers::Add(left, left_step);
    if constexpr (!Mode::kOneLoop) mode.AdvanceLeftEdge();
}

// The rows of one triangle at detail K > 1, its edges in double as
// ScanTriangleRows<double> steps them, row after row.
template <Clip kClip, ScanMode Mode>
[[gnu::always_inline]] inline void DrawTriangleWide(const TriangleSetup& t, bool long_right,
                                                    const typename Mode::Extra& x, Mode& mode) {
    using Numbers = EdgeNumbers<double>;
    const int width = scene.frame.width;
    const uint32_t wrap = scene.frame.wrap;
    const uint32_t row_base = static_cast<uint32_t>(width * t.yA);
    const double long_pos = Numbers::Start(t.xA, row_base), long_step = Numbers::Step(t.xB - t.xA, t.yB - t.yA, width);
    double left = long_pos, left_step = long_step, right = long_pos, right_step = long_step;
    mode.Start(x);
    if (t.yA != t.yC) {
        const double step = Numbers::Step(t.xC - t.xA, t.yC - t.yA, width);
        (long_right ? left_step : right_step) = step;
        for (int r = t.yA; r < t.yC; ++r) WideRow<kClip>(left, left_step, right, right_step, wrap, mode);
    }
    if (t.yC == t.yB) return;
    const double pos = Numbers::Start(t.xC, static_cast<uint32_t>(width * t.yC));
    const double step = Numbers::Step(t.xB - t.xC, t.yB - t.yC, width);
    if (long_right) {
        left = pos, left_step = step;
        if constexpr (!Mode::kOneLoop) mode.RestartLeftEdge(x);
    } else {
        right = pos, right_step = step;
    }
    const int last_row = Mode::kRules.draw_bottom_row ? t.yB : t.yB - 1;
    for (int r = t.yC; r <= last_row; ++r) WideRow<kClip>(left, left_step, right, right_step, wrap, mode);
}

constexpr int kPrefetchFrom = 32000;        // triangles
constexpr int kPrefetchAhead = 4 * kBlock;  // listed triangles

// The lanes of `block` that may write a byte of `band`: a triangle inside
// the frame (see triangle_setup.h) writes only bytes of rows yA..yB, and one
// before; any other may wrap anywhere.
[[gnu::always_inline]] inline int LanesTouching(const SetUpBlock& block, int width, const Band& band) {
    int lanes = 0;
    for (int lane = 0; lane < kBlock; ++lane) {
        const int64_t first = int64_t{block.yA[lane]} * width - 1, last = (int64_t{block.yB[lane]} + 1) * width;
        const bool touches = !block.inside[lane] || (first < int64_t{band.hi} && last >= int64_t{band.lo});
        lanes |= static_cast<int>(touches) << lane;
    }
    return lanes;
}

// How many bands paint a frame of visible_count triangles: 1 (the calling
// thread alone) unless the frame holds much work; at most kMostBands.
constexpr int kMostBands = 64;
int PaintBands(int visible_count);

// Sorts the listed triangles poly_order(1..visible_count) into the bands
// they may touch (a rejected triangle into none, one not inside the frame
// into all), on the frame's threads; false, and nothing done, where the
// bands' lists would take too much room.
bool BinTriangles(int visible_count, int bands);
// Band k's triangles as a list like poly_order (entries 1..count, count
// into visible_count), or null when they were not binned. Called from the
// band's own task.
const int32_t* BandTriangles(int k, int& visible_count);

// Whether a mode's Prepare passes values from one triangle to the next, so
// that a band must prepare the triangles it does not paint too.
template <class Mode>
constexpr bool kPassesValues = requires { Mode::kPassesValues; };

// What a block's lanes are walked for: their values alone (a band that
// paints none of them), or their rows too, from the block's edges
// (BlockRows) or one triangle at a time at detail K > 1.
enum class LaneWork { kValues, kRows, kWideRows };

// Prepares each drawn lane of `block` in painting order (values may pass
// from one to the next) and, for the lanes in `painted`, draws its rows;
// clip_free: a lane inside the frame is drawn unclipped.
template <LaneWork kWork, bool kBanded, ScanMode Mode>
[[gnu::always_inline]] inline void WalkLanes(const SetUpBlock& block, int painted, const BlockRows* rows,
                                             bool clip_free, Mode& mode) {
    for (int bits = block.drawn; bits != 0; bits &= bits - 1) {
        const int lane = __builtin_ctz(static_cast<unsigned>(bits));
        const TriangleSetup t = CornersOf(block, lane);
        if (!Mode::kRules.draw_zero_width && t.mid_width == 0.0f) continue;
        const bool long_right = t.mid_width > 0.0f;
        typename Mode::Extra extra;
        mode.Prepare(block.value[lane], t, long_right, extra);
        if constexpr (kWork != LaneWork::kValues) {
            if (kBanded && !(painted & (1 << lane))) continue;
            constexpr Clip kClipped = kBanded ? Clip::kBand : Clip::kFrame;
            const bool unclipped = clip_free && block.inside[lane];
            if constexpr (kWork == LaneWork::kWideRows) {
                if (unclipped) DrawTriangleWide<Clip::kNone>(t, long_right, extra, mode);
                else DrawTriangleWide<kClipped>(t, long_right, extra, mode);
            } else {
                const int upper = t.yC - t.yA;
                if (unclipped) DrawTriangleRows<Clip::kNone>(*rows, lane, upper, long_right, extra, mode);
                else DrawTriangleRows<kClipped>(*rows, lane, upper, long_right, extra, mode);
            }
        }
    }
}

// Draws the sorted triangles poly_order(visible_count) down to 1 into the
// mode's band (kBanded: a band that may not be the whole frame).
template <bool kBanded, ScanMode Mode>
[[gnu::always_inline]] inline void ScanSortedBand(int visible_count, Mode& mode) {
    const Scene& s = scene;
    const int32_t* order = s.poly_order.data();
    // A band of a mode that passes nothing on gets the listed triangles that
    // may touch it, in their order (BandTriangles).
    if constexpr (kBanded && !kPassesValues<Mode>)
        if (const int32_t* own = BandTriangles(mode.band.number, visible_count)) order = own;
    const int32_t* vertex = s.poly_vertex.data();
    const int16_t* sx = s.screen_x.data();
    const int16_t* sy = s.screen_y.data();
    // A large mesh's triangle rows do not stay in the caches, and the depth
    // order visits them at random: ask for them a few blocks ahead.
    const bool far = s.poly_count > kPrefetchFrom;
    const float* poly_normal = s.poly_normal.data();
    const int width = s.frame.width, height = s.frame.height;
    const bool wide = s.frame.detail > 1;
    // Spans known to lie inside are drawn unclipped only on the whole frame.
    const bool clip_free = Mode::kClipFree && !kBanded;
    for (int k = visible_count; k >= 1; k -= kBlock) {
        if (far)
            for (int ahead = k - kPrefetchAhead, lane = 0; lane < kBlock && ahead - lane >= 1; ++lane) {
                const int p = order[ahead - lane];
                __builtin_prefetch(vertex + 4 * p);
                __builtin_prefetch(poly_normal + 4 * p);
            }
        SetUpBlock block;
        SetUpTriangles(order, k, std::min(k, kBlock), vertex, sx, sy, width, height, block);
        int painted = block.drawn;
        if constexpr (kBanded) {
            painted &= LanesTouching(block, width, mode.band);
            if (!kPassesValues<Mode>) block.drawn = painted;
        }
        if (block.drawn == 0) continue;
        mode.PrepareBlock(block);
        if (wide) {
            WalkLanes<LaneWork::kWideRows, kBanded>(block, painted, nullptr, clip_free, mode);
        } else if (kBanded && painted == 0) {
            WalkLanes<LaneWork::kValues, kBanded>(block, painted, nullptr, clip_free, mode);
        } else {
            BlockRows rows;
            EdgesOfBlock(block, Mode::kRules, rows);
            WalkLanes<LaneWork::kRows, kBanded>(block, painted, &rows, clip_free, mode);
        }
    }
    mode.Finish();
}


// A mode's band painter: ScanSortedBand<true> in a function of the mode's
// own file, compiled in its vector clones (a lambda here would not be).
template <class Mode>
using BandPainter = void (*)(int visible_count, Mode& mode);

// Whether a mode paints faster with its values in memory than in
// registers (a span loop that needs every register for itself): then
// ScanInBands takes its address, and the compiler keeps it in memory.
template <class Mode>
constexpr bool kPaintsFromMemory = requires { requires Mode::kPaintsFromMemory; };

// The bands of ScanSorted, on the frame's threads; each band paints a copy
// of `mode`. Out of line and given a copy, so that the caller's mode never
// has its address taken: the compiler then keeps it in registers, where a
// frame byte stored through a uint8_t* cannot change it.
template <ScanMode Mode>
[[gnu::noinline]] void ScanInBands(int visible_count, int bands,
                                   std::conditional_t<kPaintsFromMemory<Mode>, const Mode&, const Mode> mode,
                                   BandPainter<Mode> paint_band) {
    if constexpr (requires(Mode m) { m.ForBand(0); }) HoldBandQueues(bands);
    if constexpr (!kPassesValues<Mode>) BinTriangles(visible_count, bands);
    const int height = scene.frame.height;
    const uint32_t width = static_cast<uint32_t>(scene.frame.width);
    RunTasks(bands, [&](int k) {
        Mode band_mode = mode;
        if constexpr (requires { band_mode.ForBand(k); }) band_mode.ForBand(k);
        band_mode.band.number = k;
        band_mode.band.lo = width * static_cast<uint32_t>(PieceStart(0, height - 1, bands, k));
        band_mode.band.hi = width * static_cast<uint32_t>(PieceStart(0, height - 1, bands, k + 1));
        paint_band(visible_count, band_mode);
    });
}

// Draws the sorted triangles poly_order(visible_count) down to 1, in bands
// of rows on the frame's threads when there is much to draw.
template <ScanMode Mode>
[[gnu::always_inline]] inline void ScanSorted(int visible_count, Mode& mode, BandPainter<Mode> paint_band) {
    const int bands = PaintBands(visible_count);
    if (bands <= 1) ScanSortedBand<false>(visible_count, mode);
    else ScanInBands<Mode>(visible_count, bands, mode, paint_band);
}

}  // namespace vx::fast
