/*
 * Checks how the polygon list in the global scene is built and sorted, down to the order in which
 * equal keys end. The list is two parallel arrays counted from 1, a depth key and a triangle
 * number, and a sort must move both together. The sorting tests fill it through SetList, which
 * resets the scene, and read the numbers back through Order. The last test sets up its own
 * triangles and lets BuildPolygonList fill the list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/scene_state.h"
#include "render/depth_sort.h"

namespace vx {
namespace {

// A scene of `polys` triangles with the keys and triangle numbers given.
void SetList(const std::vector<float>& keys) {
    ResetScene();
    scene.point_count = 3;
    // An empty key list still gets one polygon, so the tables are not made for a count of zero.
    scene.poly_count = static_cast<int16_t>(std::max<size_t>(keys.size(), 1));
    CreateObjectTables();
    for (size_t k = 0; k < keys.size(); ++k) {
        scene.poly_depth[k + 1] = keys[k];
        scene.poly_order[k + 1] = static_cast<int16_t>(k + 1);
    }
}

std::vector<int> Order(size_t n) {
    std::vector<int> order;
    for (size_t k = 1; k <= n; ++k) order.push_back(scene.poly_order[k]);
    return order;
}

TEST(SortPolygons, EqualKeysEndInTheOrderOfTheExactSteps) {
    // Worked by hand: the outer pass exchanges (1,5) and (3,4); then (1,3)
    // exchanges 1 with 3 and 2 with itself, and (4,5) exchanges 4 with 5.
    SetList({2, 1, 2, 1, 2});
    SortPolygons(1, 5);
    // The outer pass leaves 5, 2, 4, 3, 1, the two halves then become 4, 2, 5 and 1, 3. A stable
    // sort would give 2, 4, 1, 3, 5 and fail here.
    EXPECT_EQ(Order(5), (std::vector<int>{4, 2, 5, 1, 3}));
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(scene.poly_depth[k], k <= 2 ? 1.0f : 2.0f);

    // The same input gives the same order every time.
    SetList({2, 1, 2, 1, 2});
    SortPolygons(1, 5);
    EXPECT_EQ(Order(5), (std::vector<int>{4, 2, 5, 1, 3}));
}

TEST(SortPolygons, EmptyAndSingleRanges) {
    SetList({7, 3});
    scene.poly_depth[0] = 5.0f;  // the pivot of (1, 0): read, never moved
    SortPolygons(1, 0);
    EXPECT_EQ(Order(2), (std::vector<int>{1, 2}));
    EXPECT_EQ(scene.poly_order[0], 0);
    EXPECT_EQ(scene.poly_depth[0], 5.0f);

    SetList({7});
    SortPolygons(1, 1);
    EXPECT_EQ(Order(1), (std::vector<int>{1}));
    EXPECT_EQ(scene.poly_depth[1], 7.0f);
}

TEST(SortPolygons, SortsAscendingAndKeepsPairsTogether) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> depth(-40, 40);  // many shared keys
    std::vector<float> keys(500);
    for (float& k : keys) k = static_cast<float>(depth(random)) / 3.0f;
    SetList(keys);
    SortPolygons(1, 500);
    std::vector<int> seen(501, 0);
    for (int k = 1; k <= 500; ++k) {
        if (k > 1) {
            EXPECT_LE(scene.poly_depth[k - 1], scene.poly_depth[k]);
        }
        const int p = scene.poly_order[k];
        // The key must still be the one its triangle started with, which fails if only one array
        // was exchanged.
        EXPECT_EQ(scene.poly_depth[k], keys[p - 1]);
        ++seen[p];
    }
    // Each number turns up exactly once, so none was lost or doubled. Slot 0 is skipped, as
    // triangle numbers start at 1.
    EXPECT_TRUE(std::all_of(seen.begin() + 1, seen.end(), [](int n) { return n == 1; }));
}

TEST(BuildPolygonList, CullsBackFacesAndKeysTheMeanDepth) {
    ResetScene();
    scene.point_count = 3;
    scene.poly_count = 3;
    CreateObjectTables();
    for (int m = 1; m <= 3; ++m) scene.rot[m][m] = 1.0f;  // depth = model y
    scene.screen_z[1] = 1;
    scene.screen_z[2] = 2;
    scene.screen_z[3] = 2;
    // Entry 0 is unused. The last two values pin the limit: a barely negative normal is culled, an
    // exact zero is kept.
    const float normal_y[4] = {0, 0.5f, -0.000001f, 0.0f};  // front, back, edge-on
    for (int p = 1; p <= 3; ++p) {
        for (int k = 1; k <= 3; ++k) scene.poly_vertex(p, k) = static_cast<int16_t>(k);
        scene.poly_normal(p, 2) = normal_y[p];
    }
    scene.poly_vertex(3, 1) = 3;  // depths 2, 2, 2
    EXPECT_EQ(BuildPolygonList(), 2);
    EXPECT_EQ(scene.poly_order[1], 1);
    // Points 1, 2, 3 have depths 1, 2, 2, so the mean is 5 / 3, rounded to float only once.
    EXPECT_EQ(scene.poly_depth[1], static_cast<float>(5.0L / 3.0L));
    // The list has no gaps: with triangle 2 culled, triangle 3 takes slot 2.
    EXPECT_EQ(scene.poly_order[2], 3);
    EXPECT_EQ(scene.poly_depth[2], 2.0f);
}

}  // namespace
}  // namespace vx
