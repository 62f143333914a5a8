/*
 * Prepares what the row scan needs: SetUpTriangle sorts corners by row and measures the middle row
 * before any drawing, then SpanEnds turns each row's edge positions into frame-buffer offsets.
 */
#include "render/triangle_scan.h"

namespace vx {

bool SetUpTriangle(int p, TriangleSetup& t) {
    const Scene& s = scene;
    int point[4] = {0, s.poly_vertex(p, 1), s.poly_vertex(p, 2), s.poly_vertex(p, 3)};
    int y[4] = {0, s.screen_y[point[1]], s.screen_y[point[2]], s.screen_y[point[3]]};
    // These comparisons alone settle ties between equal rows.
    int a = 1, b = 2;
    if (y[2] < y[1]) a = 2, b = 1;
    if (y[3] > y[b]) b = 3;
    else if (y[3] < y[a]) a = 3;
    // The corner indexes 1, 2 and 3 sum to 6, so the one left over is the middle.
    const int c = 6 - a - b;

    t.a = point[a];
    t.b = point[b];
    t.c = point[c];
    t.xA = s.screen_x[t.a];
    t.yA = y[a];
    t.xB = s.screen_x[t.b];
    t.yB = y[b];
    t.xC = s.screen_x[t.c];
    t.yC = y[c];
    // Equal rows must leave here, before the division by yB - yA.
    if (t.yA == t.yB || t.yA <= 0 || t.yB >= s.frame.height) return false;

    // mid_width uses the rounded mid_fraction.
    t.mid_fraction = StoreF32(static_cast<ext>(t.yC - t.yA) / static_cast<ext>(t.yB - t.yA));
    // A (10,10), B (30,30), C (10,20): 20 * 0.5 + 0 = 10, so the long edge lies right of C.
    t.mid_width = StoreF32(static_cast<ext>(t.xB - t.xA) * static_cast<ext>(t.mid_fraction) +
                           static_cast<ext>(t.xA - t.xC));
    return true;
}

bool SpanEnds(ext left_pos, ext right_pos, uint32_t& s, uint32_t& e) {
    int64_t first = 0, end = 0;
    if (!FloorFits32(left_pos, first) || !FloorFits32(right_pos, end)) return false;
    const uint32_t wrap = scene.frame.wrap;
    // Each end wraps by itself, so e can fall below s: with wrap 65536, 65530 and 65540 give 65530
    // and 4.
    s = WrapPosition(first, wrap);
    e = WrapPosition(end, wrap);
    return true;
}

}  // namespace vx
