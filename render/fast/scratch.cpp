#include "render/fast/scratch.h"

#include <algorithm>
#include <memory>

#include "core/scene_state.h"

namespace vx::fast {

namespace {

Scratch scratch;
std::vector<std::unique_ptr<PhongQueue>> band_queues;

// Every table at once, when the object tables are made for more triangles
// than these hold.
void SizeFrameScratch() {
    const int n = std::max<int>(kMaxEntries, scene.poly_count);
    if (scratch.triangles >= n) return;
    const size_t size = static_cast<size_t>(n) + 1;
    scratch.entry_store.assign(size + 2 * Scratch::kPad, 0);
    scratch.at_least.assign(size + 16, 0);
    scratch.at_most.assign(size + 16, 0);
    scratch.wide_list.assign(size, 0);
    scratch.wide_at_least.assign(size + 8, 0);  // a group of eight past the last
    scratch.wide_at_most.assign(size + 8, 0);
    scratch.faces.assign(size, 0);
    scratch.shared_at_least.assign(size + 8 * (Scratch::kSharedRanges + 1), 0);
    scratch.shared_at_most.assign(size + 8 * (Scratch::kSharedRanges + 1), 0);
    scratch.listed.assign(size + 8, 0);
    scratch.triangles = n;
}

// Before main: every program that can draw links this file.
[[maybe_unused]] const bool kSizedWithTheTables = (SetObjectTablesHook(SizeFrameScratch), true);

}  // namespace

Scratch& FrameScratch() { return scratch; }

void HoldBandQueues(int n) {
    while (static_cast<int>(band_queues.size()) < n) band_queues.push_back(std::make_unique<PhongQueue>());
}

PhongQueue& BandQueue(int k) { return *band_queues[static_cast<size_t>(k)]; }

bool ScratchHolds(int triangles) { return scratch.triangles >= std::max(triangles, kMaxEntries); }

}  // namespace vx::fast
