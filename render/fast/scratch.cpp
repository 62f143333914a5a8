#include "render/fast/scratch.h"

#include <algorithm>

#include "core/scene_state.h"

namespace vx::fast {

Scratch& FrameScratch() {
    static Scratch scratch;
    const int n = std::max<int>(kMaxEntries, scene.poly_count);
    if (scratch.triangles < n) {
        // Only when a larger object is loaded: every table at once.
        const size_t size = static_cast<size_t>(n) + 1;
        scratch.entry_store.assign(size + 2 * Scratch::kPad, 0);
        scratch.at_least.assign(size + 16, 0);
        scratch.at_most.assign(size + 16, 0);
        scratch.wide_list.assign(size, 0);
        scratch.wide_at_least.assign(size + 8, 0);  // a group of eight past the last
        scratch.wide_at_most.assign(size + 8, 0);
        scratch.saved_order.assign(size, 0);
        scratch.saved_depth.assign(size, 0.0f);
        scratch.facing.assign(size + 4, 0);
        scratch.triangles = n;
    }
    return scratch;
}

}  // namespace vx::fast
