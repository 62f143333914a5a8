#include <gtest/gtest.h>

#include "core/fatal_error.h"
#include "core/scene_state.h"
#include "core/store.h"

namespace vx {
namespace {

TEST(StoreRules, RoundingAndWraps) {
    EXPECT_EQ(StoreI16(160.5L), 160);
    EXPECT_EQ(StoreI16(161.5L), 162);
    EXPECT_EQ(StoreI16(-0.5L), 0);
    EXPECT_EQ(StoreI16(1e9L), INT16_MAX);
    EXPECT_EQ(StoreI16(-1e9L), INT16_MIN);
    EXPECT_EQ(StoreByte(127.5L), 128);
    EXPECT_EQ(StoreByte(300.0L), 255);
    EXPECT_EQ(FloorI16(-0.4L), -1);
    EXPECT_EQ(Wrap16(32768), -32768);
    EXPECT_EQ(WrapU16(-1), 65535);
    EXPECT_EQ(Wrap8(256 + 7), 7);
    EXPECT_EQ(StoreF32(0.1L), 0.1f);
}

TEST(SceneState, ProgramStartAndTables) {
    ResetScene();
    EXPECT_EQ(scene.frame_buffer.size(), 64000u);
    EXPECT_EQ(scene.point_count, 0);
    EXPECT_TRUE(scene.object_name.empty());
    EXPECT_TRUE(scene.point_x.empty());

    scene.point_count = 4095;
    scene.poly_count = 4095;
    CreateObjectTables();
    EXPECT_EQ(scene.point_x.size(), 4096u);
    EXPECT_EQ(scene.poly_vertex.rows(), 4096u);
    EXPECT_EQ(scene.point_uv(4095, 3), 0.0f);

    for (auto counts : {std::pair<int16_t, int16_t>{4096, 10}, {10, 4096}, {0, 10}, {10, -1}}) {
        ResetScene();
        scene.point_count = counts.first;
        scene.poly_count = counts.second;
        try {
            CreateObjectTables();
            ADD_FAILURE() << counts.first << " " << counts.second;
        } catch (const RunError& e) {
            EXPECT_EQ(e.number(), 9);
        }
    }
    ResetScene();
}

}  // namespace
}  // namespace vx
