// Sorting tagged keys with the exchanges of SortPolygons.
#pragma once

#include <cstdint>

#include "render/fast/scratch.h"

namespace vx::fast {

// An entry is one 32-bit word, the key in the high half and the tag in the
// low one, so an exchange moves one word each way. Key comparisons become
// word comparisons: key < p is word < (p, tag 0), key > p is
// word > (p, tag all ones).
inline int32_t Entry(int key, int tag) {
    return static_cast<int32_t>((static_cast<uint32_t>(key) << 16) | static_cast<uint16_t>(tag));
}
inline int16_t KeyOf(int32_t entry) { return static_cast<int16_t>(entry >> 16); }
inline int16_t TagOf(int32_t entry) { return static_cast<int16_t>(entry & 0xFFFF); }

// The most entries the 16-bit tags and positions serve; larger ranges are
// sorted as wide words.
constexpr int kMaxTaggedEntries = 32000;

// A wide word: the key (made non-negative and order-preserving) in the
// high 32 bits, the tag in the low 32.
inline uint64_t WideWord(uint32_t key, int tag) {
    return (static_cast<uint64_t>(key) << 32) | static_cast<uint32_t>(tag);
}
inline uint32_t WideKeyOf(uint64_t word) { return static_cast<uint32_t>(word >> 32); }
inline int32_t WideTagOf(uint64_t word) { return static_cast<int32_t>(word & 0xFFFFFFFFu); }

// SortPolygons(1, n) on entries 1..n of `list` (16-bit keys; padding of
// Scratch::kPad entries on either side may be read).
void SortEntries(int32_t* list, int n, Scratch& scratch);

// SortPolygons(first, last) on wide words: key < pivot and key > pivot
// become word < (pivot key, tag 0) and word > (pivot key, tag all ones).
void SortWide(uint64_t* words, int first, int last, Scratch& scratch);

// The same on packed words: non-negative, the key above the low
// `tag_bits` bits, the tag in them (half the bytes of wide words, and
// eight compared at a time).
void SortPacked(int32_t* words, int first, int last, int tag_bits, Scratch& scratch);

}  // namespace vx::fast
