// Dots, wireframe and antialiased wireframe on the fast path: the fast
// transform and culling, then the same dots and the same line drawers, in
// bands of rows on the frame's threads for objects big enough.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include <x86intrin.h>

#include "render/fast_exact.h"
#include "render/fast_frame.h"
#include "render/fast_triangle_scan.h"
#include "render/frame_threads.h"
#include "render/line_drawing.h"
#include "shell/scene_state.h"

namespace vx {

namespace {

int16_t facing_triangles[kMaxEntries + 4];

}  // namespace

namespace {

// What the drawers draw at all, which their lists in bands follow: a dot
// off column 0 and row 0 (which lines may reach), a line with both ends on
// the screen, a smooth line with both inside columns 1..318 and rows
// 1..198.
[[gnu::always_inline]] inline bool DotShown(int x, int y) {
    return y > 0 && y < kScreenHeight && x > 0 && x < kScreenWidth;
}
[[gnu::always_inline]] inline bool LineShown(int x1, int y1, int x2, int y2) {
    return x1 >= 0 && x1 <= 319 && y1 >= 0 && y1 <= 199 && x2 >= 0 && x2 <= 319 && y2 >= 0 && y2 <= 199;
}
[[gnu::always_inline]] inline bool SmoothLineShown(float x1, float y1, float x2, float y2) {
    return x1 >= 1 && x1 <= 318 && x2 >= 1 && x2 <= 318 && y1 >= 1 && y1 <= 198 && y2 >= 1 && y2 <= 198;
}

// The first step of a line (DrawLine's loop, below) whose pixel lies m or
// more rows below the line's top row: a steep line's step k lies k rows
// down, a flat one's (length / 2 + k gain) / length (its carries so far).
int FirstStepBelow(bool flat, int length, int gain, int m) {
    if (m <= 0) return 0;
    if (!flat) return m;
    if (gain == 0) return INT_MAX;  // the whole line lies on its top row
    return (m * length - length / 2 + gain - 1) / gain;
}

}  // namespace

// DrawLine with its two branches as one loop of a known length and its
// steps as selections. Both ends lie on the screen, so no working value
// wraps: the position stays inside the ends' bounding box and the
// accumulator below 2 * 320. A mostly horizontal line of run columns
// writes run pixels (its carries add up to exactly rise rows, and no
// earlier position can equal the end); any other line rise + 1. Only the
// pixels on rows row0..row1-1 are written: the loop starts at the first
// step on row0, with the accumulator it has there (after k steps it holds
// (length / 2 + k gain) mod length, having carried the quotient), and
// stops before the first step below row1 - 1.
void FastDrawLineRows(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour, int row0, int row1) {
    if (!LineShown(x1, y1, x2, y2)) return;
    const bool flip = y2 < y1;
    const int xa = flip ? x2 : x1, ya = flip ? y2 : y1, xb = flip ? x1 : x2, yb = flip ? y1 : y2;
    const int across = xb >= xa ? 1 : -1;
    const int run = xb >= xa ? xb - xa : xa - xb, rise = yb - ya;
    const bool flat = run > rise;
    const int length = flat ? run : rise, gain = flat ? rise : run;
    const int major = flat ? across : kScreenWidth, minor = flat ? kScreenWidth : across;
    const int count = flat ? run : rise + 1;
    int first = 0, end = count;
    if (row0 > ya || row1 <= yb) {
        first = FirstStepBelow(flat, length, gain, row0 - ya);
        end = std::min(count, FirstStepBelow(flat, length, gain, row1 - ya));
        if (first >= end) return;
    }
    uint8_t* const frame = scene.frame_buffer.data() + kScreenWidth * ya + xa;
    const uint8_t value = static_cast<uint8_t>(colour);
    int acc = length / 2, offset = 0;
    if (first > 0) {  // then length >= first > 0
        const int total = length / 2 + first * gain;
        acc = total % length;
        offset = first * major + total / length * minor;
    }
    for (int k = first; k < end; ++k) {
        frame[offset] = value;
        acc += gain;
        // All ones on a carry: arithmetic, not a branch the predictor
        // would have to guess every pixel.
        const int carry = -static_cast<int>(acc >= length);
        offset += major + (minor & carry);
        acc -= length & carry;
    }
}

void FastDrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
    FastDrawLineRows(x1, y1, x2, y2, colour, 0, kScreenHeight);
}

// DrawSmoothLine in float32 and double. With every end inside the screen:
// a single float32 subtraction, division or addition rounds as the
// extended one rounded to float32 does (see AddF32); a fraction of a
// position, times 255, is exact in double (24 + 8 bits), so rounding it
// (ties to even) matches; positions, steps and weights are far inside the
// int16 range, so no store clamps. Only bytes lo..hi-1 are written.
void FastDrawSmoothLineIn(float x1, float y1, float x2, float y2, int lo, int hi) {
    if (!SmoothLineShown(x1, y1, x2, y2)) return;
    uint8_t* const frame = scene.frame_buffer.data();
    const float dx = x2 - x1, dy = y2 - y1;
    auto round_even = [](double v) { return static_cast<int>(fast::RoundToInt64(v)); };
    if (std::fabs(dx) > std::fabs(dy)) {
        const float slope = dy / dx;
        float y0 = y1;
        if (x2 < x1) {
            std::swap(x1, x2);
            y0 = y2;
        }
        const uint16_t step = static_cast<uint16_t>(round_even(static_cast<double>(slope) * 255.0));
        const int whole = static_cast<int>(y0);
        const int fraction = round_even((static_cast<double>(y0) - whole) * 255.0);
        uint16_t acc = static_cast<uint16_t>((whole << 8) + fraction);
        const int last = round_even(x2);
        for (int x = round_even(x1); x <= last; ++x) {
            const int r = acc >> 8;
            const int f = acc & 0xFF;
            BlendLinePixel(frame, kScreenWidth * r + x, 255 - f, lo, hi);
            BlendLinePixel(frame, kScreenWidth * (r + 1) + x, f, lo, hi);
            acc = static_cast<uint16_t>(acc + step);
        }
    } else {
        const float slope = (dy == 0) ? 0.0f : dx / dy;
        float position = x1;
        if (y2 < y1) {
            std::swap(y1, y2);
            position = x2;
        }
        const int last = round_even(y2);
        for (int y = round_even(y1); y <= last; ++y) {
            const int c = static_cast<int>(position);
            const int f = round_even((static_cast<double>(position) - c) * 255.0);
            BlendLinePixel(frame, kScreenWidth * y + c, 255 - f, lo, hi);
            BlendLinePixel(frame, kScreenWidth * y + c + 1, f, lo, hi);
            position += slope;
        }
    }
}

void FastDrawSmoothLine(float x1, float y1, float x2, float y2) {
    FastDrawSmoothLineIn(x1, y1, x2, y2, 0, kFrameBytes);
}

namespace {

// ---- The same on several threads, each drawing one band of rows ----
//
// Each thread transforms a share of the points, lists for every band what
// its share of the triangles draws there (a dot's byte, a line's ends),
// and then draws its own band from every share's lists, share by share.
// Each byte is written by one thread, by the same dots and lines in the
// same order as on one thread (the order matters to the blended lines),
// so the frame is the one a single thread draws.

struct LineBandJob {
    int16_t centre_x = 160, centre_y = 100;
    int threads = 1;
    bool clear = false;  // each thread clears its band to 0 before drawing it
    fast::BandPlan plan;
    int8_t owner[kScreenHeight] = {};  // the band that holds each row
    // Each on a line of its own: the threads waiting on one would
    // otherwise hold up the thread writing beside it.
    alignas(64) std::atomic<int> planned{0};      // plan and owner made (by task 0)
    alignas(64) std::atomic<int> transformed{0};  // tasks done with their points
    alignas(64) std::atomic<int> listed{0};       // tasks done with their lists
};

// Share t (triangles first..first+count-1, RangeOf) keeps its list for
// band u at [3 * (first - 1) * bands + u * 3 * count] of the mode's lists:
// room for three entries per triangle in every band. Dots take 16 bits
// (their bytes), lines 32: the cache lines holding the lists move from
// core to core every frame, so the fewer the better.
uint16_t dot_lists[3 * (kMaxEntries + 32) * fast::kMaxBands];
uint32_t line_lists[3 * (kMaxEntries + 32) * fast::kMaxBands];
int line_list_length[kMaxFrameThreads][fast::kMaxBands];
alignas(64) int16_t share_facing[kMaxFrameThreads][kMaxEntries + 4];
fast::RowCosts line_row_costs[3];  // of each line mode

template <int kMode>
using ListEntry = std::conditional_t<kMode == 1, uint16_t, uint32_t>;

template <int kMode>
[[gnu::always_inline]] inline ListEntry<kMode>* ShareOfTriangles(int t, int shares, int& first, int& count) {
    int last;
    fast::RangeOf(scene.poly_count, t, shares, first, last);
    count = std::max(0, last - first + 1);
    if constexpr (kMode == 1) return dot_lists + 3 * (first - 1) * shares;
    else return line_lists + 3 * (first - 1) * shares;
}

// Appends to the lists of one share, band by band. Neighbouring triangles
// mostly draw in the same band, so the band being filled is kept in
// registers (a count in memory, indexed by the band, would wait on its
// own last increment every time).
template <class Entry>
struct BandLists {
    BandLists(Entry* lists, int capacity) : base(lists), capacity(capacity), out(lists) {}
    [[gnu::always_inline]] void Add(int u, Entry entry) {
        if (u != current) Switch(u);
        *out++ = entry;
    }
    void Switch(int u) {
        length[current] = static_cast<int>(out - (base + current * capacity));
        current = u;
        out = base + u * capacity + length[u];
    }
    Entry* base;
    int capacity;
    int length[fast::kMaxBands] = {};
    int current = 0;
    Entry* out;
};

// The lists of share t: dots as their bytes; lines as their ends' bytes
// (low and high 16 bits); smooth lines as their ends' point numbers. A
// line goes to every band its rows reach; lines with an end off the
// screen draw nothing and are not listed. A smooth line's rows lie from
// two above its ends' rows to three below: its row accumulator starts
// within 1.5 / 256 of a row of the exact position and gains under 0.5 /
// 256 of rounding each column (under 0.63 of a row over the screen), its
// last column may lie one beyond its end (a row further at a slope of 1),
// and each step also writes the row below.
template <int kMode>
void ListShare(const LineBandJob& job, int t) {
    const Scene& s = scene;
    const int bands = job.threads;
    int first, count;
    ListEntry<kMode>* lists = ShareOfTriangles<kMode>(t, bands, first, count);
    const int capacity = 3 * count;
    BandLists<ListEntry<kMode>> out(lists, capacity);
    // The bands' threads read these lines last frame: ask for them now, so
    // that taking them back overlaps the facing test.
    for (int u = 0; u < bands; ++u) {
        __builtin_prefetch(lists + u * capacity, 1);
        __builtin_prefetch(lists + u * capacity + 64 / sizeof *lists, 1);
    }
    int16_t* const facing = share_facing[t];
    const int facing_count = count > 0 ? FastFrontFacingRange(first, first + count - 1, facing) : 0;
    const int16_t* vertex = s.poly_vertex.data();
    const int16_t* sx = s.screen_x.data();
    const int16_t* sy = s.screen_y.data();
    const float* uv = s.point_uv.data();
    auto append = [&](int from_row, int to_row, ListEntry<kMode> entry) {
        for (int u = job.owner[from_row]; u <= job.owner[to_row]; ++u) out.Add(u, entry);
    };
    for (int k = 0; k < facing_count; ++k) {
        const int16_t* v = vertex + 4 * facing[k];
        if constexpr (kMode == 1) {
            for (int c = 1; c <= 3; ++c) {
                const int x = sx[v[c]], y = sy[v[c]];
                if (DotShown(x, y)) out.Add(job.owner[y], static_cast<uint16_t>(kScreenWidth * y + x));
            }
        } else if constexpr (kMode == 2) {
            for (int c = 1; c <= 3; ++c) {
                const int a = v[c], b = v[c == 3 ? 1 : c + 1];
                const int x1 = sx[a], y1 = sy[a], x2 = sx[b], y2 = sy[b];
                if (!LineShown(x1, y1, x2, y2)) continue;
                append(std::min(y1, y2), std::max(y1, y2),
                       static_cast<uint32_t>(kScreenWidth * y1 + x1) | static_cast<uint32_t>(kScreenWidth * y2 + x2) << 16);
            }
        } else {
            for (int c = 1; c <= 3; ++c) {
                const int a = v[c], b = v[c == 3 ? 1 : c + 1];
                const float x1 = uv[4 * a + 1], y1 = uv[4 * a + 2], x2 = uv[4 * b + 1], y2 = uv[4 * b + 2];
                if (!SmoothLineShown(x1, y1, x2, y2)) continue;
                append(std::max(0, static_cast<int>(std::min(y1, y2)) - 2),
                       std::min(kScreenHeight - 1, static_cast<int>(std::max(y1, y2)) + 3),
                       static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 16);
            }
        }
    }
    out.Switch(0);
    for (int u = 0; u < bands; ++u) line_list_length[t][u] = out.length[u];
}

// Band u from every share's list for it, in share order.
template <int kMode>
void DrawLineBand(const LineBandJob& job, int u) {
    const Scene& s = scene;
    const fast::Band& band = job.plan.band[u];
    const int row0 = static_cast<int>(band.lo) / kScreenWidth, row1 = static_cast<int>(band.hi) / kScreenWidth;
    uint8_t* frame = scene.frame_buffer.data();
    const float* uv = s.point_uv.data();
    // Every share's list for this band comes from another core: ask for
    // all of them at once.
    for (int t = 0; t < job.threads; ++t) {
        int first, count;
        const ListEntry<kMode>* lists = ShareOfTriangles<kMode>(t, job.threads, first, count);
        __builtin_prefetch(&line_list_length[t][u]);
        __builtin_prefetch(lists + u * 3 * count);
        __builtin_prefetch(lists + u * 3 * count + 64 / sizeof *lists);
    }
    for (int t = 0; t < job.threads; ++t) {
        int first, count;
        const ListEntry<kMode>* list = ShareOfTriangles<kMode>(t, job.threads, first, count) + u * 3 * count;
        const int length = line_list_length[t][u];
        if constexpr (kMode == 1) {
            for (int n = 0; n < length; ++n) frame[list[n]] = 254;
        } else if constexpr (kMode == 2) {
            for (int n = 0; n < length; ++n) {
                const int a = static_cast<int>(list[n] & 0xFFFF), b = static_cast<int>(list[n] >> 16);
                const int y1 = a / kScreenWidth, y2 = b / kScreenWidth;
                FastDrawLineRows(static_cast<int16_t>(a - kScreenWidth * y1), static_cast<int16_t>(y1),
                                 static_cast<int16_t>(b - kScreenWidth * y2), static_cast<int16_t>(y2), 255, row0,
                                 row1);
            }
        } else {
            for (int n = 0; n < length; ++n) {
                const float* p1 = uv + 4 * (list[n] & 0xFFFF);
                const float* p2 = uv + 4 * (list[n] >> 16);
                FastDrawSmoothLineIn(p1[1], p1[2], p2[1], p2[2], static_cast<int>(band.lo), static_cast<int>(band.hi));
            }
        }
    }
}

template <int kMode>
void LineBandTask(void* context, int t) {
    LineBandJob& job = *static_cast<LineBandJob*>(context);
    const int threads = job.threads;
    fast::RowCosts& costs = line_row_costs[kMode - 1];
    // Task 0 plans while the others transform.
    if (t == 0) {
        // By the last frame's times (any split draws the same frame; the
        // points are being transformed, so the first frame's rows are
        // equal).
        job.plan = fast::PlanOfLastFrame(costs, threads, false);
        for (int u = 0; u < threads; ++u)
            for (uint32_t row = job.plan.band[u].lo / kScreenWidth; row < job.plan.band[u].hi / kScreenWidth; ++row)
                job.owner[row] = static_cast<int8_t>(u);
        job.planned.store(1, std::memory_order_release);
    } else {
        int first, last;
        fast::RangeOf(scene.point_count, t - 1, threads - 1, first, last);
        FastTransformPointRange(kMode == 3 ? Projection::kUnrounded : Projection::kScreenXY, job.centre_x,
                                job.centre_y, first, last);
    }
    job.transformed.fetch_add(1, std::memory_order_acq_rel);
    SpinWait([&job] { return job.planned.load(std::memory_order_acquire) != 0; });
    if (job.clear) {
        const fast::Band& band = job.plan.band[t];
        std::memset(scene.frame_buffer.data() + band.lo, 0, band.hi - band.lo);
    }
    SpinWait([&job, threads] { return job.transformed.load(std::memory_order_acquire) == threads; });
    ListShare<kMode>(job, t);
    job.listed.fetch_add(1, std::memory_order_acq_rel);
    SpinWait([&job, threads] { return job.listed.load(std::memory_order_acquire) == threads; });
    const uint64_t start = __rdtsc();
    DrawLineBand<kMode>(job, t);
    costs.ticks[t] = __rdtsc() - start;
}

}  // namespace

bool DrawLineModeFast(int16_t mode, int16_t centre_x, int16_t centre_y) {
    if (mode < 1 || mode > 3) return false;
    Scene& s = scene;
    PaletteCheck(1);
    if (const int threads = s.poly_count < BandedMinimum() ? 1 : ReadyFrameThreads(s.poly_count); threads > 1) {
        LineBandJob job;
        job.centre_x = centre_x, job.centre_y = centre_y;
        job.threads = threads;
        job.clear = TakeFastFrameClear();
        RunFrameTasks(mode == 1 ? LineBandTask<1> : mode == 2 ? LineBandTask<2> : LineBandTask<3>, &job, threads);
        return true;
    }
    FastFrameClearIfAsked();
    FastTransformPoints(mode == 3 ? Projection::kUnrounded : Projection::kScreenXY, centre_x, centre_y);
    const int count = FastFrontFacing(facing_triangles);
    const int16_t* vertex = s.poly_vertex.data();
    const int16_t* sx = s.screen_x.data();
    const int16_t* sy = s.screen_y.data();
    if (mode == 1) {
        uint8_t* frame = s.frame_buffer.data();
        for (int k = 0; k < count; ++k) {
            const int16_t* v = vertex + 4 * facing_triangles[k];
            for (int c = 1; c <= 3; ++c) {
                const int x = sx[v[c]], y = sy[v[c]];
                if (DotShown(x, y)) frame[kScreenWidth * y + x] = 254;
            }
        }
    } else if (mode == 2) {
        for (int k = 0; k < count; ++k) {
            const int16_t* v = vertex + 4 * facing_triangles[k];
            FastDrawLine(sx[v[1]], sy[v[1]], sx[v[2]], sy[v[2]], 255);
            FastDrawLine(sx[v[2]], sy[v[2]], sx[v[3]], sy[v[3]], 255);
            FastDrawLine(sx[v[3]], sy[v[3]], sx[v[1]], sy[v[1]], 255);
        }
    } else {
        const float* uv = s.point_uv.data();
        for (int k = 0; k < count; ++k) {
            const int16_t* v = vertex + 4 * facing_triangles[k];
            const float* p1 = uv + 4 * v[1];
            const float* p2 = uv + 4 * v[2];
            const float* p3 = uv + 4 * v[3];
            FastDrawSmoothLine(p1[1], p1[2], p2[1], p2[2]);
            FastDrawSmoothLine(p2[1], p2[2], p3[1], p3[2]);
            FastDrawSmoothLine(p3[1], p3[2], p1[1], p1[2]);
        }
    }
    return true;
}

}  // namespace vx
