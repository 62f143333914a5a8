#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/scene_state.h"
#include "platform/dac.h"
#include "render/frame_steps.h"
#include "render/render_frame.h"

namespace vx {
namespace {

struct Corner {
    float x, y, z;
};

struct Tri {
    int v1, v2, v3;
    float nx, ny, nz;  // face normal, worked out by hand
};

// A clean scene holding the given points and triangles, with the sine table.
void MakeScene(const std::vector<Corner>& points, const std::vector<Tri>& tris) {
    ResetScene();
    DacReset();
    scene.point_count = static_cast<int16_t>(points.size());
    scene.poly_count = static_cast<int16_t>(tris.size());
    CreateObjectTables();
    CreateRotation();
    CreateSineTable();
    FillSineTable();
    for (size_t i = 0; i < points.size(); ++i) {
        scene.point_x[i + 1] = points[i].x;
        scene.point_y[i + 1] = points[i].y;
        scene.point_z[i + 1] = points[i].z;
    }
    for (size_t t = 0; t < tris.size(); ++t) {
        scene.poly_vertex(t + 1, 1) = static_cast<int16_t>(tris[t].v1);
        scene.poly_vertex(t + 1, 2) = static_cast<int16_t>(tris[t].v2);
        scene.poly_vertex(t + 1, 3) = static_cast<int16_t>(tris[t].v3);
        scene.poly_normal(t + 1, 1) = tris[t].nx;
        scene.poly_normal(t + 1, 2) = tris[t].ny;
        scene.poly_normal(t + 1, 3) = tris[t].nz;
    }
}

// rot for the angles, built by a frame in a mode that draws nothing, then
// the transform of the filled modes (all three outputs).
void TransformAt(int16_t ax, int16_t ay, int16_t az) {
    RenderFrame(ax, ay, az, 160, 100, 0);
    TransformPoints(Projection::kScreenXYZ, 160, 100);
}

TEST(SineTable, KnownEntries) {
    ResetScene();
    CreateSineTable();
    FillSineTable();
    EXPECT_EQ(scene.sin_table.size(), 451u);
    EXPECT_EQ(scene.sin_table[0], 0.0f);
    EXPECT_EQ(scene.sin_table[90], 1.0f);
    EXPECT_EQ(scene.sin_table[450], 1.0f);
    // The program's pi is a little above the true one.
    EXPECT_LT(scene.sin_table[180], 0.0f);
    EXPECT_NEAR(scene.sin_table[180], -2.07e-13, 0.01e-13);
    EXPECT_GT(scene.sin_table[360], 0.0f);
    EXPECT_NEAR(scene.sin_table[360], 4.14e-13, 0.01e-13);
    EXPECT_EQ(scene.sin_table[30], 0.5f);
    EXPECT_EQ(scene.sin_table[270], -1.0f);
}

TEST(Rotation, AllAnglesZeroIsIdentity) {
    MakeScene({{1, 2, 3}}, {{1, 1, 1, 0, 1, 0}});
    RenderFrame(0, 0, 0, 160, 100, 0);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) EXPECT_EQ(scene.rot[r][c], r == c ? 1.0f : 0.0f) << r << "," << c;
}

TEST(Rotation, CellsFollowTheAxisConvention) {
    // 90 degrees about z turns model x into depth; about x, depth into down.
    MakeScene({{1, 2, 3}}, {{1, 1, 1, 0, 1, 0}});
    RenderFrame(0, 0, 90, 160, 100, 0);
    EXPECT_EQ(scene.rot[1][2], 1.0f);
    EXPECT_EQ(scene.rot[2][1], -1.0f);
    EXPECT_EQ(scene.rot[3][3], 1.0f);
    RenderFrame(90, 0, 0, 160, 100, 0);
    EXPECT_EQ(scene.rot[2][3], 1.0f);
    EXPECT_EQ(scene.rot[3][2], -1.0f);
    EXPECT_EQ(scene.rot[1][1], 1.0f);
    RenderFrame(0, 90, 0, 160, 100, 0);
    EXPECT_EQ(scene.rot[3][1], 1.0f);
    EXPECT_EQ(scene.rot[1][3], -1.0f);
    EXPECT_EQ(scene.rot[2][2], 1.0f);
}

TEST(Transform, ProjectedPositions) {
    struct Case {
        int16_t ax, ay, az;
        Corner p;
        int16_t column, row, depth;
    };
    const Case cases[] = {
        {0, 0, 0, {10, 20, 30}, 170, 130, 20},
        // cos 90 is a tiny non-zero value; the column still rounds to 160.
        {0, 0, 90, {10, 0, 0}, 160, 100, 10},
        // Ties go to the even integer.
        {0, 0, 0, {0.5f, 0, 0}, 160, 100, 0},
        {0, 0, 0, {1.5f, 0, 0}, 162, 100, 0},
        {0, 0, 0, {-0.5f, 2.5f, 0.5f}, 160, 100, 2},
        {0, 0, 0, {0, 3.5f, -1.5f}, 160, 98, 4},
        // Far off-screen positions are still stored (clamped into int16).
        {0, 0, 0, {1e6f, 0, -1e6f}, INT16_MAX, INT16_MIN, 0},
    };
    for (const Case& c : cases) {
        MakeScene({c.p}, {{1, 1, 1, 0, 1, 0}});
        TransformAt(c.ax, c.ay, c.az);
        EXPECT_EQ(scene.screen_x[1], c.column) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_EQ(scene.screen_y[1], c.row) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_EQ(scene.screen_z[1], c.depth) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
}

TEST(Transform, UnroundedPositionsOfMode3) {
    MakeScene({{0.25f, 7, -0.75f}}, {{1, 1, 1, 0, -1, 0}});
    RenderFrame(0, 0, 0, 160, 100, 3);
    EXPECT_EQ(scene.point_uv(1, 1), 160.25f);
    EXPECT_EQ(scene.point_uv(1, 2), 99.25f);
}

TEST(Transform, Mode3LeavesScreenPositionsAlone) {
    MakeScene({{10, 0, 20}, {-30, 0, 5}}, {{1, 2, 2, 0, -1, 0}});
    RenderFrame(0, 0, 0, 160, 100, 2);
    EXPECT_EQ(scene.screen_x[1], 170);
    EXPECT_EQ(scene.screen_y[2], 105);
    RenderFrame(0, 0, 90, 160, 100, 3);
    EXPECT_EQ(scene.screen_x[1], 170);
    EXPECT_EQ(scene.screen_y[1], 120);
    EXPECT_EQ(scene.screen_x[2], 130);
    EXPECT_EQ(scene.screen_y[2], 105);
    // ...while point_uv has the rotated positions.
    EXPECT_NEAR(scene.point_uv(1, 1), 160.0f, 1e-3);
    EXPECT_EQ(scene.point_uv(1, 2), 120.0f);
}

// Number of dots a mode-1 frame leaves.
int DotsDrawn() {
    std::memset(scene.frame_buffer.data(), 0, kFrameBytes);
    RenderFrame(0, 0, 0, 160, 100, 1);
    int n = 0;
    for (int i = 0; i < kFrameBytes; ++i) n += scene.frame_buffer[i] != 0;
    return n;
}

TEST(FrontFacing, ZeroIsDrawnNegativeIsSkipped) {
    struct Case {
        float ny;
        bool drawn;
    };
    const Case cases[] = {{0.0f, true}, {-0.0f, true}, {1e-30f, true}, {-0.000001f, false}, {-1.0f, false}};
    for (const Case& c : cases) {
        MakeScene({{0, 0, 0}, {10, 0, 0}, {0, 0, -10}}, {{1, 2, 3, 0, c.ny, 0}});
        RenderFrame(0, 0, 0, 160, 100, 0);
        EXPECT_EQ(Facing(1), c.ny);
        EXPECT_EQ(DotsDrawn(), c.drawn ? 3 : 0) << c.ny;
    }
}

TEST(FrontFacing, FacingUsesTheDepthColumnOfRot) {
    // Tilted by 90 degrees about x, a normal pointing down the screen (model
    // z) ends up pointing away from the viewer.
    MakeScene({{0, 0, 0}}, {{1, 1, 1, 0, 0, 1}});
    RenderFrame(90, 0, 0, 160, 100, 0);
    EXPECT_EQ(Facing(1), -1.0f);
    RenderFrame(270, 0, 0, 160, 100, 0);
    EXPECT_EQ(Facing(1), 1.0f);
}

TEST(FrontFacing, CornerOrderAsSeenOnScreen) {
    // (0,0,0), (1,0,0), (0,0,-1): normal (P1 - P2) x (P2 - P3) = (0, 1, 0).
    // (0,0,0), (1,0,0), (0,0, 1): normal (0, -1, 0).
    MakeScene({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}}, {{1, 2, 3, 0, 1, 0}});
    EXPECT_EQ(DotsDrawn(), 3);
    EXPECT_EQ(scene.frame_buffer[320 * 99 + 160], 254);
    MakeScene({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{1, 2, 3, 0, -1, 0}});
    EXPECT_EQ(DotsDrawn(), 0);
}

TEST(PaletteCheck, LoadsOnlyWhenTheGroupChanges) {
    MakeScene({{0, 0, 0}}, {{1, 1, 1, 0, -1, 0}});
    EXPECT_EQ(scene.current_palette, 0);
    RenderFrame(0, 0, 0, 160, 100, 3);
    EXPECT_EQ(scene.current_palette, 1);
    // Mode 3 to mode 2: the same palette, the colour registers are left alone.
    DacReset();
    RenderFrame(0, 0, 0, 160, 100, 2);
    EXPECT_EQ(scene.current_palette, 1);
    const std::vector<uint8_t> zero(768, 0);
    EXPECT_EQ(std::memcmp(DacEntries(), zero.data(), 768), 0);
    // Mode 2 to mode 4: loaded in the first frame, not again in the next.
    RenderFrame(0, 0, 0, 160, 100, 4);
    EXPECT_EQ(scene.current_palette, 4);
    DacReset();
    RenderFrame(0, 0, 0, 160, 100, 4);
    EXPECT_EQ(scene.current_palette, 4);
    EXPECT_EQ(std::memcmp(DacEntries(), zero.data(), 768), 0);
    // A mode outside 1..8 draws nothing and checks nothing.
    RenderFrame(0, 0, 0, 160, 100, 9);
    EXPECT_EQ(scene.current_palette, 4);
}

}  // namespace
}  // namespace vx
