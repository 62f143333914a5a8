// Culling, keys and the depth sort of the fast path.
//
// Keys. The float32 key of the plain code is sum / 3 rounded once, sum the
// integer sum of three screen_z. That is a strictly increasing function of
// the sum (|sum / 3| < 2^15, where float32 values lie at most 2^-8 apart,
// less than the 1/3 between neighbouring quotients), so comparing sums is
// comparing keys, and any order-preserving image of the keys sorts the same.
#include "render/fast/depth_sort.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

#include "core/scene_state.h"
#include "render/depth_sort.h"
#include "render/fast/entry_sort.h"
#include "render/fast/exact.h"
#include "render/fast/scratch.h"
#include "render/fast/simd.h"
#include "render/frame_steps.h"

namespace vx::fast {

namespace {

// A float32's bits as an unsigned value that orders like the float (no NaN;
// -0 already made +0, which compares equal to it).
uint32_t OrderedBits(float v) {
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

// Culling four triangles at a time in float32. With P_k the float32
// products n_k rot(k, 2) and S = (P_1 + P_2) + P_3 in float32, S errs from
// the exact facing value X by at most 3.01 * 2^-24 sum|P_k| + 3 * 2^-150
// (the products may underflow). When |S| > E = 2^-21 sum|P_k| + 2^-140,
// X has S's sign and |X| > 2^-141; the extended sum errs from X by far less
// than that, so it too has S's sign and rounds to a float32 of that sign,
// not to a zero: the triangle is culled exactly when S < 0. Other triangles
// take the exact test. Returns a bit for each of triangles p..p+3 that
// faces the viewer.
inline int VisibleMask(const float* normal, int p, __m128 r1, __m128 r2, __m128 r3) {
    __m128 row0 = _mm_loadu_ps(normal + 4 * p), row1 = _mm_loadu_ps(normal + 4 * p + 4);
    __m128 row2 = _mm_loadu_ps(normal + 4 * p + 8), row3 = _mm_loadu_ps(normal + 4 * p + 12);
    _MM_TRANSPOSE4_PS(row0, row1, row2, row3);  // row1..row3: components 1..3 of the four
    const __m128 magnitude_bits = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 p1 = _mm_mul_ps(row1, r1), p2 = _mm_mul_ps(row2, r2), p3 = _mm_mul_ps(row3, r3);
    const __m128 sum = _mm_add_ps(_mm_add_ps(p1, p2), p3);
    const __m128 size = _mm_add_ps(_mm_add_ps(_mm_and_ps(p1, magnitude_bits), _mm_and_ps(p2, magnitude_bits)),
                                   _mm_and_ps(p3, magnitude_bits));
    const __m128 bound = _mm_add_ps(_mm_mul_ps(size, _mm_set1_ps(0x1p-21f)), _mm_set1_ps(0x1p-140f));
    const __m128 decided = _mm_cmpgt_ps(_mm_and_ps(sum, magnitude_bits), bound);  // false for NaN
    const int undecided = ~_mm_movemask_ps(decided) & 0xF;
    int visible = _mm_movemask_ps(_mm_and_ps(decided, _mm_cmpgt_ps(sum, _mm_setzero_ps())));
    for (int bits = undecided; bits != 0; bits &= bits - 1) {
        const int k = __builtin_ctz(static_cast<unsigned>(bits));
        if (!IsCulled(p + k)) visible |= 1 << k;
    }
    return visible;
}

}  // namespace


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
int FrontFacing(int32_t* triangles) {
    const Scene& s = scene;
    const float* normal = s.poly_normal.data();
    const __m128 r1 = _mm_set1_ps(s.rot[1][2]), r2 = _mm_set1_ps(s.rot[2][2]), r3 = _mm_set1_ps(s.rot[3][2]);
    const int last = s.poly_count;
    int n = 0;
    int p = 1;
    for (; p + 3 <= last; p += 4) {
        const int visible = VisibleMask(normal, p, r1, r2, r3);
        for (int k = 0; k < 4; ++k) {
            triangles[n] = p + k;
            n += (visible >> k) & 1;
        }
    }
    for (; p <= last; ++p) {
        triangles[n] = p;
        n += !IsCulled(p);
    }
    return n;
}

namespace {

// Calls append(p) for each front face p in increasing number.
template <class Append>
[[gnu::always_inline]] inline void ForEachFrontFace(Append append) {
    const Scene& s = scene;
    const float* normal = s.poly_normal.data();
    const __m128 r1 = _mm_set1_ps(s.rot[1][2]), r2 = _mm_set1_ps(s.rot[2][2]), r3 = _mm_set1_ps(s.rot[3][2]);
    const int last = s.poly_count;
    int p = 1;
    for (; p + 3 <= last; p += 4) {
        int visible = VisibleMask(normal, p, r1, r2, r3);
        // Neighbouring triangles mostly face alike: all four or none.
        if (visible == 0xF) {
            append(p);
            append(p + 1);
            append(p + 2);
            append(p + 3);
        } else {
            for (; visible != 0; visible &= visible - 1) append(p + __builtin_ctz(static_cast<unsigned>(visible)));
        }
    }
    for (; p <= last; ++p)
        if (!IsCulled(p)) append(p);
}

// The integer sum of triangle p's three screen_z.
[[gnu::always_inline]] inline int DepthSum(const int16_t* sz, const int32_t* vertex, int p) {
    const int32_t* v = vertex + 4 * p;
    return sz[v[2]] + sz[v[1]] + sz[v[3]];
}

// The front faces as sort entries 1..count (the sum as key); returns
// count. `wide` gets a bit set where a sum needs more than 16 bits.
int ListFrontFaces(int32_t* entries, unsigned& wide) {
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
    for (int i = 1; i <= s.point_count; ++i) low = std::min<int>(low, sz[i]), high = std::max<int>(high, sz[i]);
    const int tag_bits = std::bit_width(static_cast<unsigned>(s.poly_count));
    int n = 0;
    if (high >= low && tag_bits < 31 && 3u * static_cast<unsigned>(high - low) < (1u << (31 - tag_bits))) {
        int32_t* packed = scratch.entries();
        const int base = 3 * low;
        ForEachFrontFace([&](int p) {
            packed[++n] = static_cast<int32_t>((static_cast<uint32_t>(DepthSum(sz, vertex, p) - base) << tag_bits) |
                                               static_cast<uint32_t>(p));
        });
        SortPacked(packed, 1, n, tag_bits, scratch);
        const int32_t tag_mask = static_cast<int32_t>((1u << tag_bits) - 1);
        for (int k = 1; k <= n; ++k) {
            s.poly_order[k] = packed[k] & tag_mask;
            s.poly_depth[k] = static_cast<float>((packed[k] >> tag_bits) + base) / 3.0f;
        }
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
    const int n = ListFrontFaces(entries, wide);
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

void SortPolygons(int first, int last) {
    Scene& s = scene;
    if (first >= last) return;
    const int count = last - first + 1;
    Scratch& scratch = FrameScratch();
    bool plain = first < 1 || count > scratch.triangles ||
                 static_cast<size_t>(last) >= s.poly_depth.size();
    for (int k = first; !plain && k <= last; ++k) plain = s.poly_depth[k] != s.poly_depth[k];  // NaN
    if (plain) {
        vx::SortPolygons(first, last);
        return;
    }
    int32_t* const entries = scratch.entries();
    int32_t* saved_order = scratch.saved_order.data();
    float* saved_depth = scratch.saved_depth.data();
    uint64_t* wide_list = scratch.wide_list.data();
    float* depth = s.poly_depth.data();
    int32_t* order = s.poly_order.data();
    for (int k = 0; k < count; ++k) {
        saved_order[k] = order[first + k];
        saved_depth[k] = depth[first + k];
    }
    // Entries 1..count stand for first..last: shifting both ends by the
    // same amount shifts every middle entry by it (no 16-bit wrap here).
    // Keys that are thirds of 16-bit sums, as the frame's are, sort as
    // 16-bit sums tagged with their entry; others as wide words.
    bool thirds = count <= kMaxTaggedEntries;
    for (int k = 0; k < count && thirds; ++k) {
        const float key = saved_depth[k];
        const long sum = std::fabs(key) < 20000.0f ? std::lrint(static_cast<double>(key) * 3.0) : 0;
        thirds = std::fabs(key) < 20000.0f && sum >= INT16_MIN && sum <= INT16_MAX &&
                 std::bit_cast<uint32_t>(static_cast<float>(sum) / 3.0f) == std::bit_cast<uint32_t>(key);
        entries[k + 1] = Entry(static_cast<int16_t>(sum), k);
    }
    if (thirds) {
        SortEntries(entries, count, scratch);
    } else {
        for (int k = 0; k < count; ++k) {
            const float key = saved_depth[k] + 0.0f;  // -0 becomes +0
            wide_list[k + 1] = WideWord(OrderedBits(key), k);
        }
        SortWide(wide_list, 1, count, scratch);
    }
    for (int k = 0; k < count; ++k) {
        const int from = thirds ? TagOf(entries[k + 1]) : WideTagOf(wide_list[k + 1]);
        order[first + k] = saved_order[from];
        depth[first + k] = saved_depth[from];
    }
}

}  // namespace vx::fast
