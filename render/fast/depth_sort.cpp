// Culling, keys and the depth sort of the fast path.
//
// Keys. The float32 key of the plain code is sum / 3 rounded once, sum the
// integer sum of three screen_z. That is a strictly increasing function of
// the sum (|sum / 3| < 2^15, where float32 values lie at most 2^-8 apart,
// less than the 1/3 between neighbouring quotients), so comparing sums is
// comparing keys, and any order-preserving image of the keys sorts the same.
#include "render/fast/depth_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/scene_state.h"
#include "render/depth_sort.h"
#include "render/fast/entry_sort.h"
#include "render/fast/exact.h"
#include "render/fast/front_faces.h"
#include "render/fast/scratch.h"
#include "render/fast/simd.h"
#include "render/frame_steps.h"
#include "render/frame_workers.h"

namespace vx::fast {

bool IsCulled(int p) {
    // facing < 0 as a float32: the extended sum X rounds to a negative
    // float32 exactly when X < -2^-150 (smaller magnitudes give -0, which
    // is not below 0). If |q| > 2b + 2^-148, X has q's sign and lies beyond
    // 2^-149 in magnitude, so q's sign decides.
    const Scene& s = scene;
    const float* n = s.poly_normal.data() + 4 * p;
    const double a = static_cast<double>(n[1]) * s.rot[1][2];
    const double b = static_cast<double>(n[2]) * s.rot[2][2];
    const double c = static_cast<double>(n[3]) * s.rot[3][2];
    const double q = (a + b) + c;
    const double bound = (std::fabs(a) + std::fabs(b) + std::fabs(c)) * kSumBound;
    if (std::fabs(q) > 2.0 * bound + 0x1p-148) return q < 0.0;
    return Facing(p) < 0.0f;
}

VX_VECTOR_CLONES
int ListFrontFaces(int32_t* faces) {
    int n = 0;
    ForEachFrontFace([&](int p) { faces[n++] = p; });
    return n;
}

namespace {

// The integer sum of triangle p's three screen_z.
[[gnu::always_inline]] inline int DepthSum(const int16_t* sz, const int32_t* vertex, int p) {
    const int32_t* v = vertex + 4 * p;
    return sz[v[2]] + sz[v[1]] + sz[v[3]];
}

// The front faces as sort entries 1..count (the sum as key); returns
// count. `wide` gets a bit set where a sum needs more than 16 bits.
int ListSortEntries(int32_t* entries, unsigned& wide) {
    const int16_t* sz = scene.screen_z.data();
    const int32_t* vertex = scene.poly_vertex.data();
    int n = 0;
    ForEachFrontFace([&](int p) {
        const int sum = DepthSum(sz, vertex, p);
        entries[++n] = Entry(sum, p);
        wide |= static_cast<unsigned>(sum + 32768) >> 16;
    });
    return n;
}

// Many triangles or sums beyond 16 bits (a huge zoom). Every sum lies
// within three times the points' screen_z range: when key and triangle
// number then fit 31 bits, packed words; else wide words, the sum offset
// to be positive (three int16 sum to less than 2^17 in size).
int ListAndSortWide(Scratch& scratch) {
    Scene& s = scene;
    const int16_t* sz = s.screen_z.data();
    const int32_t* vertex = s.poly_vertex.data();
    int low = INT16_MAX, high = INT16_MIN;
    const int point_pieces = s.point_count >= SharedWork() ? FrameThreads() : 1;
    std::array<int, 128> ends{};
    RunTasks(point_pieces, [&](int k) {
        int l = INT16_MAX, h = INT16_MIN;
        for (int64_t i = PieceStart(1, s.point_count, point_pieces, k), to = PieceStart(1, s.point_count, point_pieces, k + 1);
             i < to; ++i)
            l = std::min<int>(l, sz[i]), h = std::max<int>(h, sz[i]);
        ends[2 * static_cast<size_t>(k)] = l, ends[2 * static_cast<size_t>(k) + 1] = h;
    });
    for (int k = 0; k < point_pieces; ++k)
        low = std::min(low, ends[2 * static_cast<size_t>(k)]), high = std::max(high, ends[2 * static_cast<size_t>(k) + 1]);
    const int tag_bits = std::bit_width(static_cast<unsigned>(s.poly_count));
    int n = 0;
    if (high >= low && tag_bits < 31 && 3u * static_cast<unsigned>(high - low) < (1u << (31 - tag_bits))) {
        int32_t* packed = scratch.entries();
        const int base = 3 * low;
        const auto word = [&](int p) __attribute__((always_inline)) {
            return static_cast<int32_t>((static_cast<uint32_t>(DepthSum(sz, vertex, p) - base) << tag_bits) |
                                        static_cast<uint32_t>(p));
        };
        const int pieces = s.poly_count >= SharedWork() ? std::min(FrameThreads(), 64) : 1;
        if (pieces <= 1) {
            ForEachFrontFace([&](int p) { packed[++n] = word(p); });
        } else {
            // Each piece of the triangles lists into its own part of
            // `listed`; the parts are then joined in order.
            int32_t* listed = scratch.listed.data();
            std::array<int, 65> counts{};
            RunTasks(pieces, [&](int k) {
                const int first = static_cast<int>(PieceStart(1, s.poly_count, pieces, k));
                const int last = static_cast<int>(PieceStart(1, s.poly_count, pieces, k + 1)) - 1;
                int m = 0;
                int32_t* to = listed + first;
                ForEachFrontFaceIn(first, last, [&](int p) { to[m++] = word(p); });
                counts[static_cast<size_t>(k) + 1] = m;
            });
            for (int k = 1; k <= pieces; ++k) counts[static_cast<size_t>(k)] += counts[static_cast<size_t>(k) - 1];
            RunTasks(pieces, [&](int k) {
                const int first = static_cast<int>(PieceStart(1, s.poly_count, pieces, k));
                const int from = counts[static_cast<size_t>(k)], to = counts[static_cast<size_t>(k) + 1];
                std::memcpy(packed + 1 + from, listed + first, static_cast<size_t>(to - from) * sizeof(int32_t));
            });
            n = counts[static_cast<size_t>(pieces)];
        }
        SortPacked(packed, 1, n, tag_bits, scratch);
        const int32_t tag_mask = static_cast<int32_t>((1u << tag_bits) - 1);
        const int out_pieces = n >= SharedWork() ? FrameThreads() : 1;
        RunTasks(out_pieces, [&](int piece) {
            for (int64_t k = PieceStart(1, n, out_pieces, piece), to = PieceStart(1, n, out_pieces, piece + 1); k < to; ++k) {
                s.poly_order[k] = packed[k] & tag_mask;
                s.poly_depth[k] = static_cast<float>((packed[k] >> tag_bits) + base) / 3.0f;
            }
        });
        return n;
    }
    uint64_t* wide_list = scratch.wide_list.data();
    ForEachFrontFace([&](int p) { wide_list[++n] = WideWord(static_cast<uint32_t>(DepthSum(sz, vertex, p) + (1 << 20)), p); });
    SortWide(wide_list, 1, n, scratch);
    for (int k = 1; k <= n; ++k) {
        s.poly_order[k] = WideTagOf(wide_list[k]);
        s.poly_depth[k] = static_cast<float>(static_cast<int>(WideKeyOf(wide_list[k])) - (1 << 20)) / 3.0f;
    }
    return n;
}

}  // namespace

int ListAndSortPolygons() {
    Scratch& scratch = FrameScratch();
    if (scene.poly_count > kMaxTaggedEntries) return ListAndSortWide(scratch);
    int32_t* const entries = scratch.entries();
    unsigned wide = 0;
    const int n = ListSortEntries(entries, wide);
    if (wide != 0) return ListAndSortWide(scratch);
    SortEntries(entries, n, scratch);
    int32_t* order = scene.poly_order.data();
    float* depth = scene.poly_depth.data();
    for (int k = 1; k <= n; ++k) {
        order[k] = TagOf(entries[k]);
        // One float32 division: the same as the extended quotient rounded.
        depth[k] = static_cast<float>(KeyOf(entries[k])) / 3.0f;
    }
    return n;
}

}  // namespace vx::fast
