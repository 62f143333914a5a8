#include "render/depth_sort.h"

#include <utility>

#include "render/frame_steps.h"
#include "shell/state/scene_state.h"

namespace vx {

int16_t BuildPolygonList() {
    Scene& s = scene;
    int16_t visible_count = 0;
    for (int p = 1; p <= s.poly_count; ++p) {
        if (Facing(p) < 0.0f) continue;  // edge-on (exactly 0) is kept
        ++visible_count;
        s.poly_order[visible_count] = static_cast<int16_t>(p);
        // An exact integer sum, so the key is rounded once, at the division.
        const int sum = s.screen_z[s.poly_vertex(p, 2)] + s.screen_z[s.poly_vertex(p, 1)] +
                        s.screen_z[s.poly_vertex(p, 3)];
        s.poly_depth[visible_count] = StoreF32(static_cast<ext>(sum) / 3.0L);
    }
    return visible_count;
}

void SortPolygons(int16_t first, int16_t last) {
    Scene& s = scene;
    int i = first;
    int j = last;
    // The sum as an unsigned 16-bit value: for (1, 0) this is entry 0.
    const int mid = static_cast<uint16_t>(first + last) >> 1;
    const float pivot = s.poly_depth[mid];  // a copy: exchanges must not move it
    while (j >= i) {
        while (s.poly_depth[i] < pivot) ++i;
        while (s.poly_depth[j] > pivot) --j;
        if (j >= i) {
            // Also when i = j: equal keys are exchanged, which fixes their order.
            std::swap(s.poly_order[i], s.poly_order[j]);
            std::swap(s.poly_depth[i], s.poly_depth[j]);
            ++i;
            --j;
        }
    }
    if (j > first) SortPolygons(first, static_cast<int16_t>(j));
    if (last > i) SortPolygons(static_cast<int16_t>(i), last);
}

}  // namespace vx
