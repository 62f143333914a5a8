// Culling, keys and the depth sort of the fast path.
//
// The sort makes exactly the exchanges of SortPolygons, so it leaves equal
// keys in the same order (which decides which of two equally deep
// triangles is painted last); only the representation and the way the
// exchanges are found change.
//
// Keys. The float32 key of the plain code is sum / 3 rounded once, sum the
// integer sum of three screen_z. That is a strictly increasing function of
// the sum (|sum / 3| < 2^15, where float32 values lie at most 2^-8 apart,
// less than the 1/3 between neighbouring quotients), so comparing sums is
// comparing keys, and any order-preserving image of the keys sorts the same.
#include "render/fast/depth_sort.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "render/depth_sort.h"
#include "render/fast/exact.h"
#include "render/fast/scratch.h"
#include "render/fast/simd.h"
#include "render/frame_steps.h"
#include "shell/state/scene_state.h"

namespace vx::fast {

namespace {

// ---- Sorting 16-bit keys with 16-bit tags ----

// An entry is one 32-bit word, the key in the high half and the tag in the
// low one, so an exchange moves one word each way. Key comparisons become
// word comparisons: key < p is word < (p, tag 0), key > p is
// word > (p, tag all ones).
[[gnu::always_inline]] inline int32_t Entry(int key, int tag) {
    return static_cast<int32_t>((static_cast<uint32_t>(key) << 16) | static_cast<uint16_t>(tag));
}
[[gnu::always_inline]] inline int16_t KeyOf(int32_t entry) { return static_cast<int16_t>(entry >> 16); }
[[gnu::always_inline]] inline int16_t TagOf(int32_t entry) { return static_cast<int16_t>(entry & 0xFFFF); }

// Entries 1..n of this frame's sort (FrameScratch, set by each entry point).
int32_t* entries = nullptr;

// One partition. SortPolygons partitions entries lo..hi around the key p
// of the entry at the middle: i scans up past keys < p, j down past keys
// > p, the two entries found are exchanged (also when i = j), and so on
// while j >= i.
//
// Let L be the positions (ascending) whose key is >= p and R those
// (descending) whose key is <= p, both taken before any exchange. The k-th
// pass of the loop scans i up to L[k] and j down to R[k] and exchanges
// them, for k = 0, 1, ... while L[k] <= R[k]: the part still to scan holds
// the original entries, and every entry passed over lies beyond the last
// exchange. Let K be the first k with L[k] > R[k] (or past the end of L or
// R; K >= 1, as the middle entry is in both). With l = L[K-1], r = R[K-1]:
// if r - l <= 1 the loop ends after that exchange with i = l + 1,
// j = r - 1. Otherwise it scans once more: i stops at L[K] or at r (which
// now holds an entry >= p), whichever comes first, and j at R[K] or at l,
// whichever comes last; then j < i and the loop ends. The exchanges of
// distinct k touch distinct entries, so their order does not matter.
//
// This finds L, R and K without the scanning loops, whose exits the branch
// predictor cannot guess: in one pass, eight keys at a time, the positions
// that pass each comparison are packed together through a table of lane
// offsets (R in ascending order, then read backwards).
struct LaneTables {
    alignas(16) int16_t ascending[256][8];  // the set lanes of a mask, lowest first
    uint8_t count[256];
    LaneTables() {
        for (int m = 0; m < 256; ++m) {
            int a = 0;
            for (int lane = 0; lane < 8; ++lane)
                if (m & (1 << lane)) ascending[m][a++] = static_cast<int16_t>(lane);
            for (; a < 8; ++a) ascending[m][a] = 0;
            count[m] = static_cast<uint8_t>(__builtin_popcount(static_cast<unsigned>(m)));
        }
    }
};
const LaneTables lane_tables;

[[gnu::always_inline]] inline __m128i Load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Eight entries from p; in each 16-bit lane of the result all ones where
// the entry's key is below the pivot (lanes 0..7 of `below`) or above it
// (of `above`). In the AVX2 clones one 256-bit compare each.
[[gnu::always_inline]] inline __m128i Compare8(const int32_t* p, simd::I8 low, simd::I8 high) {
    const simd::I8 v = simd::Load<simd::I8>(p);
    const simd::S8 below = __builtin_convertvector(v < low, simd::S8), above = __builtin_convertvector(v > high, simd::S8);
    return _mm_packs_epi16(std::bit_cast<__m128i>(below), std::bit_cast<__m128i>(above));
}

[[gnu::always_inline]] inline void Exchange(int x, int y) { std::swap(entries[x], entries[y]); }

[[gnu::always_inline]] inline void Partition16(int lo, int hi, int& i_out, int& j_out, Scratch& scratch) {
    int16_t* const at_least = scratch.at_least.data();
    const int16_t p = KeyOf(entries[static_cast<uint16_t>(lo + hi) >> 1]);
    const int32_t low_word = Entry(p, 0), high_word = Entry(p, 0xFFFF);
    const simd::I8 low = {low_word, low_word, low_word, low_word, low_word, low_word, low_word, low_word};
    const simd::I8 high = {high_word, high_word, high_word, high_word, high_word, high_word, high_word, high_word};
    // One pass: L ascending, and R ascending too (R[t] = up[nr - 1 - t]).
    int16_t* const up = scratch.at_most.data();
    int nl = 0, nr = 0;
    __m128i base = _mm_set1_epi16(static_cast<int16_t>(lo));
    const __m128i eight = _mm_set1_epi16(8);
    int x = lo;
    for (; x + 7 <= hi; x += 8) {
        const int masks = _mm_movemask_epi8(Compare8(entries + x, low, high));
        const int ge = ~masks & 0xFF, le = (~masks >> 8) & 0xFF;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at_least + nl), _mm_add_epi16(base, Load8(lane_tables.ascending[ge])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(up + nr), _mm_add_epi16(base, Load8(lane_tables.ascending[le])));
        nl += lane_tables.count[ge];
        nr += lane_tables.count[le];
        base = _mm_add_epi16(base, eight);
    }
    if (x <= hi) {
        const int valid = (1 << (hi - x + 1)) - 1;
        // The last group reads past hi, into the padding at the end.
        const int masks = _mm_movemask_epi8(Compare8(entries + x, low, high));
        const int ge = ~masks & valid, le = (~masks >> 8) & valid;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at_least + nl), _mm_add_epi16(base, Load8(lane_tables.ascending[ge])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(up + nr), _mm_add_epi16(base, Load8(lane_tables.ascending[le])));
        nl += lane_tables.count[ge];
        nr += lane_tables.count[le];
    }
    const int m = nl < nr ? nl : nr;
    int k = 0;
    const int16_t* down = up + nr - 1;  // R[t] = down[-t]
    while (k < m && at_least[k] <= down[-k]) ++k;
    for (int t = 0; t < k; ++t) Exchange(at_least[t], down[-t]);
    const int l = at_least[k - 1], r = down[-(k - 1)];
    if (r - l <= 1) {
        i_out = l + 1;
        j_out = r - 1;
    } else {
        i_out = (k < nl && at_least[k] < r) ? at_least[k] : r;
        j_out = (k < nr && down[-k] > l) ? down[-k] : l;
    }
}

// Ranges of 2 to 5 entries are sorted in one step. What SortPolygons does
// to a range depends only on how its keys compare, which the ranks
// r_k = #{m : key_m < key_k} capture, so a table indexed by the ranks
// (sum of r_k n^k) holds the whole outcome, found once by running the
// plain steps on the ranks themselves: output entry k takes input entry
// (table >> 3k) & 7.
constexpr int kSmallRange = 5;

void PlainSortRanks(int* key, int* tag, int first, int last) {
    int i = first, j = last;
    const int pivot = key[static_cast<uint16_t>(first + last) >> 1];
    while (j >= i) {
        while (key[i] < pivot) ++i;
        while (key[j] > pivot) --j;
        if (j >= i) {
            std::swap(key[i], key[j]);
            std::swap(tag[i], tag[j]);
            ++i;
            --j;
        }
    }
    if (j > first) PlainSortRanks(key, tag, first, j);
    if (last > i) PlainSortRanks(key, tag, i, last);
}

struct SmallTables {
    uint16_t outcome[kSmallRange + 1][3125];  // 5^5
    SmallTables() {
        for (int n = 2; n <= kSmallRange; ++n) {
            int combinations = 1;
            for (int k = 0; k < n; ++k) combinations *= n;
            for (int index = 0; index < combinations; ++index) {
                int key[kSmallRange], tag[kSmallRange];
                for (int k = 0, rest = index; k < n; ++k, rest /= n) {
                    key[k] = rest % n;
                    tag[k] = k;
                }
                PlainSortRanks(key, tag, 0, n - 1);
                uint16_t packed = 0;
                for (int k = 0; k < n; ++k) packed = static_cast<uint16_t>(packed | (tag[k] << (3 * k)));
                outcome[n][index] = packed;
            }
        }
    }
};
const SmallTables small_tables;

template <int n>
[[gnu::always_inline]] inline void SortSmall(int lo) {
    int32_t entry[n];
    int16_t key[n];
    for (int k = 0; k < n; ++k) {
        entry[k] = entries[lo + k];
        key[k] = KeyOf(entry[k]);
    }
    int index = 0;
    for (int k = n - 1; k >= 0; --k) {
        int rank = 0;
        for (int m = 0; m < n; ++m) rank += key[m] < key[k];
        index = index * n + rank;
    }
    const unsigned outcome = small_tables.outcome[n][index];
    for (int k = 0; k < n; ++k) {
        entries[lo + k] = entry[(outcome >> (3 * k)) & 7];
    }
}

// Two entries: the pivot is the first; they are exchanged unless the
// second key is larger, and nothing is left to sort.
template <>
[[gnu::always_inline]] inline void SortSmall<2>(int lo) {
    const int32_t e0 = entries[lo], e1 = entries[lo + 1];
    const bool exchange = KeyOf(e1) <= KeyOf(e0);
    entries[lo] = exchange ? e1 : e0;
    entries[lo + 1] = exchange ? e0 : e1;
}

// The ranges a partition leaves, sorted one after the other: the smaller
// next, the larger kept on a stack of at most log2 n entries.
struct PendingRanges {
    struct Range {
        int first, last;
    };
    Range stack[64];
    int depth = 0;

    // Chooses the next range lo..hi after a partition that ended at i, j
    // (left: lo..j remains, right: i..hi remains); false when none is left.
    bool Next(bool left, bool right, int i, int j, int& lo, int& hi) {
        if (left && right) {
            if (j - lo < hi - i) {
                stack[depth++] = {i, hi};
                hi = j;
            } else {
                stack[depth++] = {lo, j};
                lo = i;
            }
        } else if (left) {
            hi = j;
        } else if (right) {
            lo = i;
        } else if (depth > 0) {
            --depth;
            lo = stack[depth].first;
            hi = stack[depth].last;
        } else {
            return false;
        }
        return true;
    }
};

// SortPolygons(lo, hi) on keys and tags, for a range SortPolygons(1, n)
// reaches (or 1..n itself). The two ranges
// left by a partition are disjoint and sorted independently, so taking
// them in another order (the smaller first, the larger kept on a stack of
// at most log2 n entries) gives the same result as the plain recursion.
[[gnu::always_inline]] inline void SortRange(int lo, int hi, Scratch& scratch) {
    PendingRanges ranges;
    for (;;) {
        const int size = hi - lo + 1;
        bool left = false, right = false;
        int i = 0, j = 0;
        if (size > kSmallRange) {
            Partition16(lo, hi, i, j, scratch);
            left = j > lo;
            right = hi > i;
        } else if (size == 2) {
            SortSmall<2>(lo);
        } else if (size == 3) {
            SortSmall<3>(lo);
        } else if (size == 4) {
            SortSmall<4>(lo);
        } else if (size == 5) {
            SortSmall<5>(lo);
        }
        if (!ranges.Next(left, right, i, j, lo, hi)) return;
    }
}

VX_VECTOR_CLONES
void Sort16(int n, Scratch& scratch) { SortRange(1, n, scratch); }

// ---- Wide keys: the plain steps on 64-bit words ----

// Key in the high bits, tag in the low 16: key < pivot and key > pivot
// become word < (pivot key, tag 0) and word > (pivot key, tag all ones).
void SortWide(uint64_t* wide_list, int first, int last) {
    constexpr uint64_t kLow = 0xFFFF;
    PendingRanges ranges;
    int lo = first, hi = last;
    while (lo < hi) {
        const uint64_t pivot = wide_list[static_cast<uint16_t>(lo + hi) >> 1];
        const uint64_t below = pivot & ~kLow, above = pivot | kLow;
        int i = lo, j = hi;
        while (j >= i) {
            while (wide_list[i] < below) ++i;
            while (wide_list[j] > above) --j;
            if (j >= i) {
                std::swap(wide_list[i], wide_list[j]);
                ++i;
                --j;
            }
        }
        const bool left = j > lo, right = hi > i;
        if (!ranges.Next(left, right, i, j, lo, hi)) break;
    }
}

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
int FrontFacing(int16_t* triangles) {
    const Scene& s = scene;
    const float* normal = s.poly_normal.data();
    const __m128 r1 = _mm_set1_ps(s.rot[1][2]), r2 = _mm_set1_ps(s.rot[2][2]), r3 = _mm_set1_ps(s.rot[3][2]);
    const int last = s.poly_count;
    int n = 0;
    int p = 1;
    for (; p + 3 <= last; p += 4) {
        const int visible = VisibleMask(normal, p, r1, r2, r3);
        for (int k = 0; k < 4; ++k) {
            triangles[n] = static_cast<int16_t>(p + k);
            n += (visible >> k) & 1;
        }
    }
    for (; p <= last; ++p) {
        triangles[n] = static_cast<int16_t>(p);
        n += !IsCulled(p);
    }
    return n;
}

namespace {

// The front faces in increasing number, as sort entries 1..count (the sum
// of the three screen_z as key); returns count. `wide` gets a bit set where
// a sum needs more than 16 bits.
int ListFrontFaces(unsigned& wide) {
    const Scene& s = scene;
    const int16_t* sz = s.screen_z.data();
    const int16_t* vertex = s.poly_vertex.data();
    const float* normal = s.poly_normal.data();
    const __m128 r1 = _mm_set1_ps(s.rot[1][2]), r2 = _mm_set1_ps(s.rot[2][2]), r3 = _mm_set1_ps(s.rot[3][2]);
    int n = 0;
    auto append = [&](int p) {
        const int16_t* v = vertex + 4 * p;
        const int sum = sz[v[2]] + sz[v[1]] + sz[v[3]];
        entries[++n] = Entry(sum, p);
        wide |= static_cast<unsigned>(sum + 32768) >> 16;
    };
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
    return n;
}

// Sums beyond 16 bits (a huge zoom): wide words, offset to be positive.
void SortWideListed(int n, Scratch& scratch) {
    Scene& s = scene;
    uint64_t* wide_list = scratch.wide_list.data();
    const int16_t* sz = s.screen_z.data();
    for (int k = 1; k <= n; ++k) {
        const int p = TagOf(entries[k]);
        const int16_t* v = s.poly_vertex.data() + 4 * p;
        const int sum = sz[v[2]] + sz[v[1]] + sz[v[3]];
        wide_list[k] = (static_cast<uint64_t>(sum + (1 << 20)) << 16) | static_cast<uint16_t>(p);
    }
    SortWide(wide_list, 1, n);
    for (int k = 1; k <= n; ++k) {
        s.poly_order[k] = static_cast<int16_t>(wide_list[k] & 0xFFFF);
        s.poly_depth[k] = static_cast<float>(static_cast<int>(wide_list[k] >> 16) - (1 << 20)) / 3.0f;
    }
}

}  // namespace

int16_t ListAndSortPolygons() {
    Scratch& scratch = FrameScratch();
    entries = scratch.entries();
    unsigned wide = 0;
    const int n = ListFrontFaces(wide);
    if (wide != 0) {
        SortWideListed(n, scratch);
        return static_cast<int16_t>(n);
    }
    Sort16(n, scratch);
    int16_t* order = scene.poly_order.data();
    float* depth = scene.poly_depth.data();
    for (int k = 1; k <= n; ++k) {
        order[k] = TagOf(entries[k]);
        // One float32 division: the same as the extended quotient rounded.
        depth[k] = static_cast<float>(KeyOf(entries[k])) / 3.0f;
    }
    return static_cast<int16_t>(n);
}

void SortPolygons(int16_t first, int16_t last) {
    Scene& s = scene;
    if (first >= last) return;
    const int count = last - first + 1;
    Scratch& scratch = FrameScratch();
    bool plain = first < 1 || count > kMaxEntries || count > scratch.triangles ||
                 static_cast<size_t>(last) >= s.poly_depth.size();
    for (int k = first; !plain && k <= last; ++k) plain = s.poly_depth[k] != s.poly_depth[k];  // NaN
    if (plain) {
        vx::SortPolygons(first, last);
        return;
    }
    entries = scratch.entries();
    int16_t* saved_order = scratch.saved_order.data();
    float* saved_depth = scratch.saved_depth.data();
    uint64_t* wide_list = scratch.wide_list.data();
    float* depth = s.poly_depth.data();
    int16_t* order = s.poly_order.data();
    for (int k = 0; k < count; ++k) {
        saved_order[k] = order[first + k];
        saved_depth[k] = depth[first + k];
    }
    // Entries 1..count stand for first..last: shifting both ends by the
    // same amount shifts every middle entry by it (no 16-bit wrap here).
    // Keys that are thirds of 16-bit sums, as the frame's are, sort as
    // 16-bit sums tagged with their entry; others as wide words.
    bool thirds = true;
    for (int k = 0; k < count && thirds; ++k) {
        const float key = saved_depth[k];
        const long sum = std::fabs(key) < 20000.0f ? std::lrint(static_cast<double>(key) * 3.0) : 0;
        thirds = std::fabs(key) < 20000.0f && sum >= INT16_MIN && sum <= INT16_MAX &&
                 std::bit_cast<uint32_t>(static_cast<float>(sum) / 3.0f) == std::bit_cast<uint32_t>(key);
        entries[k + 1] = Entry(static_cast<int16_t>(sum), k);
    }
    if (thirds) {
        Sort16(count, scratch);
    } else {
        for (int k = 0; k < count; ++k) {
            const float key = saved_depth[k] + 0.0f;  // -0 becomes +0
            wide_list[k + 1] = (static_cast<uint64_t>(OrderedBits(key)) << 16) | static_cast<uint64_t>(k);
        }
        SortWide(wide_list, 1, count);
        for (int k = 0; k < count; ++k) entries[k + 1] = static_cast<int32_t>(wide_list[k + 1] & 0xFFFF);
    }
    for (int k = 0; k < count; ++k) {
        const int from = TagOf(entries[k + 1]);
        order[first + k] = saved_order[from];
        depth[first + k] = saved_depth[from];
    }
}

}  // namespace vx::fast
