// The fast path's working tables for one frame: one instance, sized for the
// object when its tables are made (CreateObjectTables' hook), never
// reallocated while drawing.
#pragma once

#include <cstdint>
#include <vector>

#include "render/fast/simd.h"

namespace vx::fast {

// Phong pixels waiting to be lit four at a time, each as a row of point_uv
// (lanes 1..3 the normal), with its position in the frame.
struct PhongQueue {
    static constexpr int kSize = 512;
    simd::F4 normal[kSize + 8];  // room for one short span's four entries past the end
    uint32_t pos[kSize + 8];
    alignas(16) uint8_t value[kSize + 8];
    int count = 0;
};

struct Scratch {
    // Spare sort entries on either side: the vector passes read whole
    // groups of eight past the ends of a range (and ignore the extra lanes).
    static constexpr int kPad = 8;

    int triangles = -1;  // the largest triangle count the tables hold
    std::vector<int32_t> entry_store;  // the sort's entries 1..n, at kPad + 1..
    std::vector<int16_t> at_least, at_most;  // one partition's positions, a group past the last
    std::vector<uint64_t> wide_list;   // the sort's entries for keys beyond 16 bits or many triangles
    std::vector<int32_t> wide_at_least, wide_at_most;  // a wide partition's positions
    std::vector<int32_t> faces;        // the line modes' front faces
    // The sort on many threads: its ranges, and their partitions'
    // positions, each range's clear of the next (entry_sort.cpp).
    static constexpr int kSharedRanges = 512;
    struct SharedRange {
        int lo, hi;
    };
    std::vector<int32_t> shared_at_least, shared_at_most;
    std::vector<SharedRange> shared_ranges, shared_split;
    std::vector<int> shared_order;
    std::vector<int32_t> listed;  // front faces listed in pieces, before they are joined
    PhongQueue phong_queue;

    int32_t* entries() { return entry_store.data() + kPad; }
};

// The tables, sized when the object's tables were made: for its triangles
// and for kMaxEntries at least.
Scratch& FrameScratch();

// The Phong queue of band k of a frame painted in bands; HoldBandQueues(n)
// makes bands 0..n-1 have theirs (before the bands start).
void HoldBandQueues(int n);
PhongQueue& BandQueue(int k);

// Whether the tables hold a frame of this many triangles (false only for
// object tables not made by CreateObjectTables).
bool ScratchHolds(int triangles);

}  // namespace vx::fast
