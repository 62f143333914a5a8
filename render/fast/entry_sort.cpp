// Sorting tagged keys with exactly the exchanges of SortPolygons, so that
// equal keys end in the same order (which decides which of two equally
// deep triangles is painted last); only the representation and the way
// the exchanges are found change.
#include "render/fast/entry_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "render/fast/simd.h"
#include "render/frame_workers.h"

namespace vx::fast {

namespace {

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

[[gnu::always_inline]] inline simd::S8 Load8(const int16_t* p) { return simd::Load<simd::S8>(p); }

// Eight entries from p; in each 16-bit lane of the result all ones where
// the entry's key is below the pivot (lanes 0..7 of `below`) or above it
// (of `above`). In the AVX2 clones one 256-bit compare each.
[[gnu::always_inline]] inline simd::C16 Compare8(const int32_t* p, simd::I8 low, simd::I8 high) {
    const simd::I8 v = simd::Load<simd::I8>(p);
    const simd::S8 below = __builtin_convertvector(v < low, simd::S8), above = __builtin_convertvector(v > high, simd::S8);
    return simd::PackSigned(below, above);
}

// One partition by the plain scanning loops, on words whose keys compare
// as the words do against `below` (the pivot key, tag 0) and `above` (the
// pivot key, tag all ones); i and j start at the range's ends. Quicker
// than the vector pass on short ranges, where the pass's set-up dominates.
template <class Word>
[[gnu::always_inline]] inline void ScanPartition(Word* words, Word below, Word above, int& i, int& j) {
    while (j >= i) {
        while (words[i] < below) ++i;
        while (words[j] > above) --j;
        if (j >= i) {
            std::swap(words[i], words[j]);
            ++i;
            --j;
        }
    }
}

// The rest of a partition once L (at_least[0..nl-1]) and R ascending
// (up[0..nr-1], R[t] = up[nr - 1 - t]) are known: the K exchanges, then
// where i and j end (see above).
template <class Position, class Swap>
[[gnu::always_inline]] inline void ExchangeAndEnds(const Position* at_least, const Position* up, int nl, int nr,
                                                   Swap swap, int& i_out, int& j_out) {
    const int m = nl < nr ? nl : nr;
    int k = 0;
    const Position* down = up + nr - 1;  // R[t] = down[-t]
    while (k < m && at_least[k] <= down[-k]) ++k;
    for (int t = 0; t < k; ++t) swap(at_least[t], down[-t]);
    const int l = at_least[k - 1], r = down[-(k - 1)];
    if (r - l <= 1) {
        i_out = l + 1;
        j_out = r - 1;
    } else {
        i_out = (k < nl && at_least[k] < r) ? at_least[k] : r;
        j_out = (k < nr && down[-k] > l) ? down[-k] : l;
    }
}

[[gnu::always_inline]] inline void Partition16(int32_t* entries, int lo, int hi, int& i_out, int& j_out,
                                               Scratch& scratch) {
    int16_t* const at_least = scratch.at_least.data();
    const int16_t p = KeyOf(entries[static_cast<uint16_t>(lo + hi) >> 1]);
    const int32_t low_word = Entry(p, 0), high_word = Entry(p, 0xFFFF);
    const simd::I8 low = {low_word, low_word, low_word, low_word, low_word, low_word, low_word, low_word};
    const simd::I8 high = {high_word, high_word, high_word, high_word, high_word, high_word, high_word, high_word};
    // One pass: L ascending, and R ascending too (R[t] = up[nr - 1 - t]).
    int16_t* const up = scratch.at_most.data();
    int nl = 0, nr = 0;
    simd::S8 base = simd::Splat<simd::S8>(lo);
    const simd::S8 eight = simd::Splat<simd::S8>(8);
    int x = lo;
    for (; x + 7 <= hi; x += 8) {
        const int masks = simd::SignMask(Compare8(entries + x, low, high));
        const int ge = ~masks & 0xFF, le = (~masks >> 8) & 0xFF;
        simd::Store(at_least + nl, simd::AddWrap(base, Load8(lane_tables.ascending[ge])));
        simd::Store(up + nr, simd::AddWrap(base, Load8(lane_tables.ascending[le])));
        nl += lane_tables.count[ge];
        nr += lane_tables.count[le];
        base = simd::AddWrap(base, eight);
    }
    if (x <= hi) {
        const int valid = (1 << (hi - x + 1)) - 1;
        // The last group reads past hi, into the padding at the end.
        const int masks = simd::SignMask(Compare8(entries + x, low, high));
        const int ge = ~masks & valid, le = (~masks >> 8) & valid;
        simd::Store(at_least + nl, simd::AddWrap(base, Load8(lane_tables.ascending[ge])));
        simd::Store(up + nr, simd::AddWrap(base, Load8(lane_tables.ascending[le])));
        nl += lane_tables.count[ge];
        nr += lane_tables.count[le];
    }
    ExchangeAndEnds(at_least, up, nl, nr, [entries](int a, int b) __attribute__((always_inline)) { std::swap(entries[a], entries[b]); }, i_out, j_out);
}

// Ranges of 2 to 5 entries are sorted in one step. What SortPolygons does
// to a range depends only on how its keys compare, which the ranks
// r_k = #{m : key_m < key_k} capture, so a table indexed by the ranks
// (sum of r_k n^k) holds the whole outcome, found once by running the
// plain steps on the ranks themselves: output entry k takes input entry
// (table >> 3k) & 7.
constexpr int kSmallRange = 5;
constexpr int kScannedEntries = 8;  // ranges up to this take the scanning loops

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
[[gnu::always_inline]] inline void SortSmall(int32_t* entries, int lo) {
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
[[gnu::always_inline]] inline void SortSmall<2>(int32_t* entries, int lo) {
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
[[gnu::always_inline]] inline void SortRange(int32_t* entries, int lo, int hi, Scratch& scratch) {
    PendingRanges ranges;
    for (;;) {
        const int size = hi - lo + 1;
        bool left = false, right = false;
        int i = 0, j = 0;
        if (size > kScannedEntries) {
            Partition16(entries, lo, hi, i, j, scratch);
            left = j > lo;
            right = hi > i;
        } else if (size > kSmallRange) {
            const int16_t p = KeyOf(entries[static_cast<uint16_t>(lo + hi) >> 1]);
            i = lo, j = hi;
            ScanPartition(entries, Entry(p, 0), Entry(p, 0xFFFF), i, j);
            left = j > lo;
            right = hi > i;
        } else if (size == 2) {
            SortSmall<2>(entries, lo);
        } else if (size == 3) {
            SortSmall<3>(entries, lo);
        } else if (size == 4) {
            SortSmall<4>(entries, lo);
        } else if (size == 5) {
            SortSmall<5>(entries, lo);
        }
        if (!ranges.Next(left, right, i, j, lo, hi)) return;
    }
}

}  // namespace

VX_VECTOR_CLONES
void SortEntries(int32_t* list, int n, Scratch& scratch) {
    SortRange(list, 1, n, scratch);
}

namespace {

// L and R of words from..hi appended to at_least[nl..] and up[nr..]
// without branches: one store to each list per word, the count advanced
// by the comparison.
template <class Word>
[[gnu::always_inline]] inline void GatherPositions(const Word* words, int from, int hi, Word below, Word above,
                                                   int32_t* at_least, int32_t* up, int& nl, int& nr) {
    for (int x = from; x <= hi; ++x) {
        const Word w = words[x];
        at_least[nl] = x;
        up[nr] = x;
        nl += w >= below;
        nr += w <= above;
    }
}

// The partition of SortPolygons on wide words by the same L / R positions
// as Partition16, gathered without branches (one store to each list per
// word, the count advanced by the comparison), for ranges too large for
// the scanning loops' mispredictions to pay.
// Where a partition of a range of n words gathers its positions: n + 8
// entries from each.
struct Positions {
    int32_t* at_least;
    int32_t* up;
};

void PartitionWide(uint64_t* words, int lo, int hi, int& i_out, int& j_out, Positions positions) {
    constexpr uint64_t kLow = 0xFFFFFFFFu;
    int32_t* const at_least = positions.at_least;
    int32_t* const up = positions.up;
    const uint64_t pivot = words[(lo + hi) >> 1];
    const uint64_t below = pivot & ~kLow, above = pivot | kLow;
    int nl = 0, nr = 0;
    GatherPositions(words, lo, hi, below, above, at_least, up, nl, nr);
    ExchangeAndEnds(at_least, up, nl, nr, [words](int a, int b) __attribute__((always_inline)) { std::swap(words[a], words[b]); }, i_out, j_out);
}

constexpr int kScannedRange = 48;  // below this the plain loops are quicker




// The positions of the set lanes of an 8-bit mask, lowest first, as 32-bit
// lanes (the packed partition's positions pass 32,767).
struct LaneTables32 {
    alignas(32) int32_t ascending[256][8];
    LaneTables32() {
        for (int m = 0; m < 256; ++m) {
            int a = 0;
            for (int lane = 0; lane < 8; ++lane)
                if (m & (1 << lane)) ascending[m][a++] = lane;
            for (; a < 8; ++a) ascending[m][a] = 0;
        }
    }
};
const LaneTables32 lane_tables32;


// L and R (ascending) of packed words lo..hi appended to at_least[nl..] and
// up[nr..], eight words at a time; a group of eight may be written past
// each list's end.
[[gnu::always_inline]] inline void GatherPacked(const int32_t* words, int lo, int hi, int32_t below, int32_t above,
                                                int32_t* at_least, int32_t* up, int& nl, int& nr) {
    using simd::I8;
    const I8 low = {below, below, below, below, below, below, below, below};
    const I8 high = {above, above, above, above, above, above, above, above};
    const I8 eight = {8, 8, 8, 8, 8, 8, 8, 8};
    I8 base = {lo, lo, lo, lo, lo, lo, lo, lo};
    int x = lo;
    for (; x + 7 <= hi; x += 8) {
        const I8 v = simd::Load<I8>(words + x);
        const int ge = ~simd::SignMask(v < low) & 0xFF, le = ~simd::SignMask(v > high) & 0xFF;
        simd::Store(at_least + nl, base + simd::Load<I8>(lane_tables32.ascending[ge]));
        simd::Store(up + nr, base + simd::Load<I8>(lane_tables32.ascending[le]));
        nl += __builtin_popcount(static_cast<unsigned>(ge));
        nr += __builtin_popcount(static_cast<unsigned>(le));
        base += eight;
    }
    GatherPositions(words, x, hi, below, above, at_least, up, nl, nr);
}

// PartitionWide on packed words, eight at a time as Partition16 does.
[[gnu::always_inline]] inline void PartitionPacked(int32_t* words, int lo, int hi, int32_t tag_mask, int& i_out,
                                                   int& j_out, Positions positions) {
    int32_t* const at_least = positions.at_least;
    int32_t* const up = positions.up;
    const int32_t pivot = words[(lo + hi) >> 1];
    const int32_t below = pivot & ~tag_mask, above = pivot | tag_mask;
    int nl = 0, nr = 0;
    GatherPacked(words, lo, hi, below, above, at_least, up, nl, nr);
    ExchangeAndEnds(at_least, up, nl, nr, [words](int a, int b) __attribute__((always_inline)) { std::swap(words[a], words[b]); }, i_out, j_out);
}

// One partition of SortPolygons on tagged words: `partition` for the
// larger ranges, the plain scanning loops below kScannedRange. Sets i, j;
// the ranges left to sort are [lo, j] where j > lo and [i, hi] where hi > i.
template <class Word, class Partition>
[[gnu::always_inline]] inline void PartitionTagged(Word* words, int lo, int hi, Word tag_mask, Partition partition,
                                                   Positions positions, int& i, int& j) {
    i = lo, j = hi;
    if (hi - lo + 1 > kScannedRange) {
        partition(lo, hi, i, j, positions);
    } else {
        const Word pivot = words[(lo + hi) >> 1];
        ScanPartition(words, static_cast<Word>(pivot & ~tag_mask), static_cast<Word>(pivot | tag_mask), i, j);
    }
}

// SortPolygons on tagged words first..last.
template <class Word, class Partition>
[[gnu::always_inline]] inline void SortTagged(Word* words, int first, int last, Word tag_mask, Partition partition,
                                              Positions positions) {
    PendingRanges ranges;
    int lo = first, hi = last;
    while (lo < hi) {
        int i, j;
        PartitionTagged(words, lo, hi, tag_mask, partition, positions, i, j);
        const bool left = j > lo, right = hi > i;
        if (!ranges.Next(left, right, i, j, lo, hi)) break;
    }
}

// SortTagged on the frame's threads. The ranges a partition leaves are
// sorted independently of each other, whatever the order or thread: the
// larger ranges are partitioned level by level (while there are fewer
// ranges than threads each partition is itself shared out, then a task
// each), until there are a few per thread, and those are then sorted a task
// each, the largest first. Range r of the lo-ordered list gathers its positions from entry
// lo + 8 r of the shared lists, clear of its neighbours'.
// sort_range and partition_once: SortTagged and PartitionTagged of one kind
// of word, each in functions of their own, compiled in the vector clones.
// gather: L and R ascending of words lo..hi (GatherPositions or
// GatherPacked).
template <class Word>
struct SharedSort {
    void (*sort_range)(Word* words, Word tag_mask, int lo, int hi, Positions positions);
    void (*partition_once)(Word* words, Word tag_mask, int lo, int hi, Positions positions, int& i, int& j);
    void (*gather)(const Word* words, int lo, int hi, Word below, Word above, int32_t* at_least, int32_t* up, int& nl,
                   int& nr);
};

// One partition of a large range shared among the threads. Its pieces
// gather their own L and R, each into its own part of the lists; then L
// and R are read across the pieces' parts as one list each. K (the first k
// with L[k] > R[k]) is found by halving, as L rises and R falls, and the K
// exchanges, which touch distinct entries, are shared out too: the same
// exchanges, i and j as one thread's partition.
struct GatheredPiece {
    int lo, hi;         // the piece's words
    int32_t* at_least;  // its L, then its R ascending
    int32_t* up;
    int nl, nr;
    int l_first, r_first;  // where its parts start in L and in R ascending
};

// Entry k of the list made of the pieces' parts (at_least or up).
class JoinedList {
public:
    JoinedList(const GatheredPiece* pieces, int count, bool left) : pieces_(pieces), count_(count), left_(left) {}
    int Size() const { return count_ == 0 ? 0 : First(count_ - 1) + Count(count_ - 1); }
    int PieceOf(int k) const {
        int a = 0, b = count_ - 1;  // the last piece whose part starts at or before k
        while (a < b) {
            const int m = (a + b + 1) / 2;
            if (First(m) <= k) a = m;
            else b = m - 1;
        }
        return a;
    }
    int32_t At(int k) const {
        const int c = PieceOf(k);
        return Part(c)[k - First(c)];
    }
    int First(int c) const { return left_ ? pieces_[c].l_first : pieces_[c].r_first; }
    int Count(int c) const { return left_ ? pieces_[c].nl : pieces_[c].nr; }
    const int32_t* Part(int c) const { return left_ ? pieces_[c].at_least : pieces_[c].up; }

private:
    const GatheredPiece* pieces_;
    int count_;
    bool left_;
};

// Exchanges words L[t] and R[t] for t in from..to - 1, walking both lists.
template <class Word>
void ExchangeAcross(Word* words, const JoinedList& l, const JoinedList& r, int nr, int from, int to) {
    if (from >= to) return;
    int lc = l.PieceOf(from), li = from - l.First(lc);
    const int u = nr - 1 - from;  // R[t] is entry nr - 1 - t of R ascending
    int rc = r.PieceOf(u), ri = u - r.First(rc);
    for (int t = from; t < to; ++t) {
        while (li == l.Count(lc)) ++lc, li = 0;
        while (ri < 0) --rc, ri = r.Count(rc) - 1;
        std::swap(words[l.Part(lc)[li]], words[r.Part(rc)[ri]]);
        ++li;
        --ri;
    }
}

// Partitions each range of scratch.shared_ranges larger than `small` (the
// others are kept whole) into scratch.shared_split: range k's two parts at
// 2k and 2k + 1, as an empty range where nothing is left to sort.
template <class Word>
void PartitionLevelShared(Word* words, Word tag_mask, SharedSort<Word> sort, int64_t small, int threads,
                          Scratch& scratch) {
    using Range = Scratch::SharedRange;
    const std::vector<Range>& ranges = scratch.shared_ranges;
    std::vector<Range>& split = scratch.shared_split;
    const int count = static_cast<int>(ranges.size());
    constexpr int kMostRanges = 64;
    struct Shared {
        Word below, above;
        int first_piece, pieces;
        int nl, nr, exchanges, i, j;
    };
    std::array<Shared, kMostRanges> shared{};
    std::array<GatheredPiece, Scratch::kSharedRanges> pieces;
    int64_t large_words = 0;
    for (const Range& r : ranges)
        if (r.hi - r.lo + 1 > small) large_words += r.hi - r.lo + 1;
    const int wanted = std::min(2 * threads, Scratch::kSharedRanges - kMostRanges);
    int piece_count = 0;
    for (int k = 0; k < count && k < kMostRanges; ++k) {
        const Range r = ranges[static_cast<size_t>(k)];
        Shared& h = shared[static_cast<size_t>(k)];
        h.pieces = 0;
        if (r.hi - r.lo + 1 <= small) continue;
        const Word pivot = words[(r.lo + r.hi) >> 1];
        h.below = static_cast<Word>(pivot & ~tag_mask);
        h.above = static_cast<Word>(pivot | tag_mask);
        h.first_piece = piece_count;
        h.pieces = static_cast<int>(std::max<int64_t>(1, (r.hi - r.lo + 1) * wanted / large_words));
        for (int c = 0; c < h.pieces; ++c) {
            GatheredPiece& g = pieces[static_cast<size_t>(piece_count)];
            g.lo = static_cast<int>(PieceStart(r.lo, r.hi, h.pieces, c));
            g.hi = static_cast<int>(PieceStart(r.lo, r.hi, h.pieces, c + 1)) - 1;
            // Clear of the next piece's part: a piece writes at most its
            // words and a group of eight.
            g.at_least = scratch.shared_at_least.data() + g.lo + 8 * piece_count;
            g.up = scratch.shared_at_most.data() + g.lo + 8 * piece_count;
            ++piece_count;
        }
    }
    RunTasks(piece_count, [&](int c) {
        GatheredPiece& g = pieces[static_cast<size_t>(c)];
        // The piece's range: the last whose first piece is at or before c.
        int k = 0;
        while (k + 1 < count && (shared[static_cast<size_t>(k)].pieces == 0 ||
                                 shared[static_cast<size_t>(k)].first_piece + shared[static_cast<size_t>(k)].pieces <= c))
            ++k;
        const Shared& h = shared[static_cast<size_t>(k)];
        g.nl = g.nr = 0;
        sort.gather(words, g.lo, g.hi, h.below, h.above, g.at_least, g.up, g.nl, g.nr);
    });
    // Each range's K and ends, and its exchanges cut into tasks.
    struct Exchanges {
        int range, from, to;
    };
    std::array<Exchanges, Scratch::kSharedRanges> tasks;
    int task_count = 0;
    int64_t all_exchanges = 0;
    for (int k = 0; k < count && k < kMostRanges; ++k) {
        Shared& h = shared[static_cast<size_t>(k)];
        if (h.pieces == 0) continue;
        GatheredPiece* own = pieces.data() + h.first_piece;
        h.nl = h.nr = 0;
        for (int c = 0; c < h.pieces; ++c) {
            own[c].l_first = h.nl, own[c].r_first = h.nr;
            h.nl += own[c].nl, h.nr += own[c].nr;
        }
        const JoinedList l(own, h.pieces, true), r(own, h.pieces, false);
        const auto right = [&](int t) { return r.At(h.nr - 1 - t); };
        // K: L[k] <= R[k] holds for k < K and fails from K on (the middle
        // entry is in both lists, so K >= 1).
        int a = 1, b = std::min(h.nl, h.nr);
        while (a < b) {
            const int m = (a + b) / 2;
            if (l.At(m) <= right(m)) a = m + 1;
            else b = m;
        }
        const int exchanges = a;
        const int lk = l.At(exchanges - 1), rk = right(exchanges - 1);
        if (rk - lk <= 1) {
            h.i = lk + 1;
            h.j = rk - 1;
        } else {
            h.i = (exchanges < h.nl && l.At(exchanges) < rk) ? l.At(exchanges) : rk;
            h.j = (exchanges < h.nr && right(exchanges) > lk) ? right(exchanges) : lk;
        }
        h.exchanges = exchanges;
        all_exchanges += exchanges;
    }
    for (int k = 0; k < count && k < kMostRanges; ++k) {
        const Shared& h = shared[static_cast<size_t>(k)];
        if (h.pieces == 0) continue;
        const int parts = static_cast<int>(std::max<int64_t>(1, int64_t{h.exchanges} * wanted / std::max<int64_t>(1, all_exchanges)));
        for (int c = 0; c < parts; ++c)
            tasks[static_cast<size_t>(task_count++)] = Exchanges{k, static_cast<int>(PieceStart(0, h.exchanges - 1, parts, c)),
                                                                 static_cast<int>(PieceStart(0, h.exchanges - 1, parts, c + 1))};
    }
    RunTasks(task_count, [&](int t) {
        const Exchanges e = tasks[static_cast<size_t>(t)];
        const Shared& h = shared[static_cast<size_t>(e.range)];
        const GatheredPiece* own = pieces.data() + h.first_piece;
        ExchangeAcross(words, JoinedList(own, h.pieces, true), JoinedList(own, h.pieces, false), h.nr, e.from, e.to);
    });
    for (int k = 0; k < count; ++k) {
        const Range r = ranges[static_cast<size_t>(k)];
        const Shared& h = shared[static_cast<size_t>(k)];
        if (h.pieces == 0) {
            split[2 * static_cast<size_t>(k)] = r;
            continue;
        }
        if (h.j > r.lo) split[2 * static_cast<size_t>(k)] = Range{r.lo, h.j};
        if (r.hi > h.i) split[2 * static_cast<size_t>(k) + 1] = Range{h.i, r.hi};
    }
}

template <class Word>
void SortTaggedShared(Word* words, int first, int last, Word tag_mask, SharedSort<Word> sort, Scratch& scratch) {
    const int n = last - first + 1;
    const int threads = FrameThreads();
    Positions whole{scratch.wide_at_least.data(), scratch.wide_at_most.data()};
    if (threads <= 1 || n < 2 || n < SharedWork()) {
        sort.sort_range(words, tag_mask, first, last, whole);
        return;
    }
    using Range = Scratch::SharedRange;
    const int most = std::min(4 * threads, Scratch::kSharedRanges / 2);
    const int64_t small = std::max<int64_t>(2 * kScannedRange, n / (8 * threads));
    std::vector<Range>& ranges = scratch.shared_ranges;
    std::vector<Range>& split = scratch.shared_split;
    ranges.assign(1, Range{first, last});
    int32_t* const at_least = scratch.shared_at_least.data();
    int32_t* const up = scratch.shared_at_most.data();
    auto positions = [&](int r, int lo) { return Positions{at_least + lo + 8 * r, up + lo + 8 * r}; };
    while (static_cast<int>(ranges.size()) < most) {
        const int count = static_cast<int>(ranges.size());
        split.assign(2 * static_cast<size_t>(count), Range{0, -1});
        bool any = false;
        for (const Range& r : ranges) any |= r.hi - r.lo + 1 > small;
        if (!any) break;
        if (count < threads) {
            // Fewer ranges than threads: each large one shared out.
            PartitionLevelShared(words, tag_mask, sort, small, threads, scratch);
        } else {
            RunTasks(count, [&](int k) {
                const Range r = ranges[static_cast<size_t>(k)];
                if (r.hi - r.lo + 1 <= small) {
                    split[2 * static_cast<size_t>(k)] = r;
                    return;
                }
                int i, j;
                sort.partition_once(words, tag_mask, r.lo, r.hi, positions(k, r.lo), i, j);
                if (j > r.lo) split[2 * static_cast<size_t>(k)] = Range{r.lo, j};
                if (r.hi > i) split[2 * static_cast<size_t>(k) + 1] = Range{i, r.hi};
            });
        }
        ranges.clear();
        for (const Range& r : split)
            if (r.hi > r.lo) ranges.push_back(r);
        if (ranges.empty()) return;
    }
    const int count = static_cast<int>(ranges.size());
    std::vector<int>& order = scratch.shared_order;
    order.resize(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) order[static_cast<size_t>(k)] = k;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return ranges[static_cast<size_t>(a)].hi - ranges[static_cast<size_t>(a)].lo >
               ranges[static_cast<size_t>(b)].hi - ranges[static_cast<size_t>(b)].lo;
    });
    RunTasks(count, [&](int k) {
        const int r = order[static_cast<size_t>(k)];
        const Range range = ranges[static_cast<size_t>(r)];
        sort.sort_range(words, tag_mask, range.lo, range.hi, positions(r, range.lo));
    });
}

constexpr auto kWidePartition = [](uint64_t* words, int lo, int hi, int& i, int& j, Positions positions)
                                      __attribute__((always_inline)) { PartitionWide(words, lo, hi, i, j, positions); };

void SortWideRange(uint64_t* words, uint64_t tag_mask, int lo, int hi, Positions positions) {
    SortTagged(words, lo, hi, tag_mask, [words](int a, int b, int& i, int& j, Positions p) __attribute__((always_inline)) {
        kWidePartition(words, a, b, i, j, p);
    }, positions);
}
void PartitionWideOnce(uint64_t* words, uint64_t tag_mask, int lo, int hi, Positions positions, int& i, int& j) {
    PartitionTagged(words, lo, hi, tag_mask, [words](int a, int b, int& i2, int& j2, Positions p) __attribute__((always_inline)) {
        kWidePartition(words, a, b, i2, j2, p);
    }, positions, i, j);
}

VX_VECTOR_CLONES
void SortPackedRange(int32_t* words, int32_t tag_mask, int lo, int hi, Positions positions) {
    SortTagged(words, lo, hi, tag_mask, [words, tag_mask](int a, int b, int& i, int& j, Positions p) __attribute__((always_inline)) {
        PartitionPacked(words, a, b, tag_mask, i, j, p);
    }, positions);
}
VX_VECTOR_CLONES
void PartitionPackedOnce(int32_t* words, int32_t tag_mask, int lo, int hi, Positions positions, int& i, int& j) {
    PartitionTagged(words, lo, hi, tag_mask, [words, tag_mask](int a, int b, int& i2, int& j2, Positions p) __attribute__((always_inline)) {
        PartitionPacked(words, a, b, tag_mask, i2, j2, p);
    }, positions, i, j);
}

void GatherWideWords(const uint64_t* words, int lo, int hi, uint64_t below, uint64_t above, int32_t* at_least,
                     int32_t* up, int& nl, int& nr) {
    GatherPositions(words, lo, hi, below, above, at_least, up, nl, nr);
}
VX_VECTOR_CLONES
void GatherPackedWords(const int32_t* words, int lo, int hi, int32_t below, int32_t above, int32_t* at_least,
                       int32_t* up, int& nl, int& nr) {
    GatherPacked(words, lo, hi, below, above, at_least, up, nl, nr);
}

}  // namespace

void SortWide(uint64_t* words, int first, int last, Scratch& scratch) {
    SortTaggedShared<uint64_t>(words, first, last, 0xFFFFFFFFu, {SortWideRange, PartitionWideOnce, GatherWideWords},
                               scratch);
}

void SortPacked(int32_t* words, int first, int last, int tag_bits, Scratch& scratch) {
    const int32_t tag_mask = static_cast<int32_t>((1u << tag_bits) - 1);
    SortTaggedShared<int32_t>(words, first, last, tag_mask, {SortPackedRange, PartitionPackedOnce, GatherPackedWords},
                              scratch);
}

}  // namespace vx::fast
