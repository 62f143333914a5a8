/*
 * Checks how wide floating-point results are narrowed into the scene's integer and float32 fields,
 * and how the shared scene is reset and its object tables sized. The rounding cases are rows of a
 * table, each naming its rule by a string that a small dispatcher turns into a call. The scene
 * test works on the global scene: it sets the two counts, then creates the tables, which take
 * their sizes from them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/fatal_error.h"
#include "core/scene_state.h"
#include "core/store.h"

namespace vx {
namespace {

// Each store rule at its ties, at the int16 and byte limits (a tie there
// rounds to even before the clamp), beyond them, at infinities and NaN.
struct StoreCase {
    const char* rule;
    ext value;
    int expected;
};

// Any name not matched above falls through to TruncI16, so a new rule needs its own line here
// before rows can use it.
int Store(const std::string& rule, ext v) {
    if (rule == "StoreI16") return StoreI16(v);
    if (rule == "StoreByte") return StoreByte(v);
    if (rule == "FloorI16") return FloorI16(v);
    return TruncI16(v);
}

TEST(StoreRules, RoundingClampsAndNaN) {
    const ext inf = static_cast<ext>(HUGE_VAL), nan = static_cast<ext>(std::nan(""));
    const StoreCase cases[] = {
        {"StoreI16", 160.5L, 160},     {"StoreI16", 161.5L, 162},     {"StoreI16", -0.5L, 0},
        {"StoreI16", -1.5L, -2},       {"StoreI16", -2.5L, -2},       {"StoreI16", 0.49999999999999999995L, 0},
        {"StoreI16", 32766.5L, 32766}, {"StoreI16", 32767.4L, 32767}, {"StoreI16", 32767.5L, 32767},
        {"StoreI16", -32767.5L, -32768}, {"StoreI16", -32768.5L, -32768}, {"StoreI16", -32769.5L, -32768},
        {"StoreI16", 1e9L, 32767},     {"StoreI16", -1e9L, -32768},   {"StoreI16", inf, 32767},
        {"StoreI16", -inf, -32768},    {"StoreI16", nan, 0},          {"StoreI16", -nan, 0},
        {"StoreByte", 127.5L, 128},    {"StoreByte", 128.5L, 128},    {"StoreByte", 254.5L, 254},
        {"StoreByte", 255.5L, 255},    {"StoreByte", 300.0L, 255},    {"StoreByte", -0.5L, 0},
        {"StoreByte", -0.6L, 0},       {"StoreByte", inf, 255},       {"StoreByte", -inf, 0},
        {"StoreByte", nan, 0},
        {"FloorI16", -0.4L, -1},       {"FloorI16", 2.999L, 2},       {"FloorI16", -3.0L, -3},
        {"FloorI16", 32767.99L, 32767}, {"FloorI16", 32768.0L, 32767}, {"FloorI16", -32767.5L, -32768},
        {"FloorI16", -32768.0L, -32768}, {"FloorI16", -32768.5L, -32768}, {"FloorI16", inf, 32767},
        {"FloorI16", -inf, -32768},    {"FloorI16", nan, 0},
        {"TruncI16", -0.9L, 0},        {"TruncI16", -1.5L, -1},       {"TruncI16", 1.9L, 1},
        {"TruncI16", 2.5L, 2},         {"TruncI16", 32767.9L, 32767}, {"TruncI16", 32768.5L, 32767},
        {"TruncI16", -32768.9L, -32768}, {"TruncI16", -32769.0L, -32768}, {"TruncI16", inf, 32767},
        {"TruncI16", -inf, -32768},    {"TruncI16", nan, 0},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide those after it.
    for (const StoreCase& c : cases)
        EXPECT_EQ(Store(c.rule, c.value), c.expected) << c.rule << "(" << static_cast<long double>(c.value) << ")";
}

TEST(StoreRules, Float32AndWraps) {
    EXPECT_EQ(StoreF32(0.1L), 0.1f);
    EXPECT_EQ(StoreF32(1.0L + 0x1p-24L), 1.0f);                  // a tie, to even
    EXPECT_EQ(StoreF32(1.0L + 0x3p-24L), 1.0f + 0x1p-22f);       // a tie, to even (up)
    // 2^-60 is too small for a double near 1, so rounding through double first would leave the tie
    // and give 1.0.
    EXPECT_EQ(StoreF32(1.0L + 0x1p-24L + 0x1p-60L), 1.0f + 0x1p-23f);  // past the tie
    // NaN compares unequal even to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(StoreF32(static_cast<ext>(std::nan("")))));
    // Wraps modulo 65536 where StoreI16 would clamp: 32768 - 65536 = -32768.
    EXPECT_EQ(Wrap16(32768), -32768);
    EXPECT_EQ(Wrap16(-32769), 32767);
    EXPECT_EQ(WrapU16(-1), 65535);
    EXPECT_EQ(WrapU16(65536 + 3), 3);
    EXPECT_EQ(Wrap8(256 + 7), 7);
    EXPECT_EQ(Wrap8(-1), 255);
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
    // One entry more than the count, so that indices 1 to 4095 are valid.
    EXPECT_EQ(scene.point_x.size(), 4096u);
    EXPECT_EQ(scene.poly_vertex.rows(), 4096u);
    EXPECT_EQ(scene.point_uv(4095, 3), 0.0f);

    // One count at a time is out of range: one past 4095, then zero points, then negative
    // polygons.
    for (auto counts : {std::pair<int16_t, int16_t>{4096, 10}, {10, 4096}, {0, 10}, {10, -1}}) {
        ResetScene();
        scene.point_count = counts.first;
        scene.poly_count = counts.second;
        try {
            CreateObjectTables();
            // Reached only when nothing was thrown; it records the failure and the loop goes on to
            // the next pair.
            ADD_FAILURE() << counts.first << " " << counts.second;
        } catch (const RunError& e) {
            EXPECT_EQ(e.number(), 9);
        }
    }
    // The last pair leaves its rejected counts in the global scene; clear them for whatever test
    // runs next.
    ResetScene();
}

}  // namespace
}  // namespace vx
