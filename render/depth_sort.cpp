#include "render/depth_sort.h"

#include <utility>

#include "core/scene_state.h"
#include "render/frame_steps.h"

namespace vx {

int BuildPolygonList() {
    Scene& s = scene;
    int visible_count = 0;
    for (int p = 1; p <= s.poly_count; ++p) {
        if (Facing(p) < 0.0f) continue;  // edge-on (exactly 0) is kept
        ++visible_count;
        s.poly_order[visible_count] = p;
        // An exact integer sum, so the key is rounded once, at the division.
        const int sum = s.screen_z[s.poly_vertex(p, 2)] + s.screen_z[s.poly_vertex(p, 1)] +
                        s.screen_z[s.poly_vertex(p, 3)];
        s.poly_depth[visible_count] = StoreF32(static_cast<ext>(sum) / 3.0L);
    }
    return visible_count;
}

void SortPolygons(int first, int last) {
    Scene& s = scene;
    // Ranges never share an entry, so the order in which they are sorted
    // changes nothing: recursing into the smaller one only bounds the depth.
    for (;;) {
        int i = first;
        int j = last;
        const int mid = (first + last) >> 1;  // for (1, 0) this is entry 0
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
        const bool left = j > first, right = last > i;
        if (left && right && j - first < last - i) {
            SortPolygons(first, j);
            first = i;
        } else if (left && right) {
            SortPolygons(i, last);
            last = j;
        } else if (left) {
            last = j;
        } else if (right) {
            first = i;
        } else {
            return;
        }
    }
}

int ListAndSortPolygons() {
    const int visible_count = BuildPolygonList();
    SortPolygons(1, visible_count);
    return visible_count;
}

}  // namespace vx
