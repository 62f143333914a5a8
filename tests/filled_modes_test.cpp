#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/scene_state.h"
#include "render/frame_steps.h"
#include "render/modes/filled_triangles.h"
#include "render/render_frame.h"

namespace vx {
namespace {

void SetUpScene(int16_t points, int16_t polys) {
    ResetScene();
    scene.point_count = points;
    scene.poly_count = polys;
    CreateObjectTables();
    scene.map_half = 64;
    CreateMapTables();
    scene.map_half = 32;
    CreateRotation();
    CreateSineTable();
    FillSineTable();
    scene.light_scale = StoreF32(255.0L / static_cast<ext>(1.732f));
}

uint8_t& Pixel(int x, int y) { return scene.frame_buffer[static_cast<size_t>(320 * y + x)]; }

void ClearFrame(uint8_t value = 0) {
    for (size_t i = 0; i < 64000; ++i) scene.frame_buffer[i] = value;
}

// Triangle 1 on points 1..3 with these screen positions.
void SetTriangle(std::pair<int, int> v1, std::pair<int, int> v2, std::pair<int, int> v3) {
    const std::pair<int, int> v[4] = {{0, 0}, v1, v2, v3};
    for (int k = 1; k <= 3; ++k) {
        scene.poly_vertex(1, k) = static_cast<int16_t>(k);
        scene.screen_x[k] = static_cast<int16_t>(v[k].first);
        scene.screen_y[k] = static_cast<int16_t>(v[k].second);
    }
}

using Pixels = std::vector<std::pair<int, int>>;

// What a mode must paint where the filled modes' rules differ, as pixels:
// flat and Gouraud draw a triangle's last row yB, Phong and mapping stop a
// row above it; only flat paints the byte at s of a row whose span is empty;
// all but Phong draw a triangle whose middle vertex lies on its long edge.
struct Seen {
    bool empty_last_row;    // (10, 20): last row of (10,10) (20,10) (10,20), e = s
    bool empty_apex;        // (10, 10): first row of (10,10) (20,20) (0,20), e = s
    bool diagonal;          // the rows of (10,10) (15,15) (20,20), each e = s
    bool rounded_last_row;  // (69, 43): last row of (100,30) (70,43) (60,31),
                            // one byte wide by float32 rounding of its edges
    Pixels zero_width;      // all of (5,40) (7,46) (6,43): middle vertex on the
                            // long edge, row 43 one byte wide by rounding
};

const Seen kFlatSeen{true, true, true, true, {{5, 40}, {5, 41}, {5, 42}, {5, 43}, {6, 44}, {6, 45}, {6, 46}}};
const Seen kGouraudSeen{false, false, false, true, {{5, 43}}};
const Seen kPhongSeen{false, false, false, false, {}};
const Seen kMappedSeen{false, false, false, false, {{5, 43}}};

// One filled mode as the scan conversion sees it: how it draws triangle 1
// (with per-point values giving one known colour) and what it must paint.
struct FilledMode {
    std::string name;
    std::function<void()> draw;
    uint8_t colour;
    Seen seen;
};

std::vector<FilledMode> FilledModes() {
    auto set_uv = [](float a, float b, float c) {
        for (int i = 1; i <= 3; ++i) {
            scene.point_uv(i, 1) = a;
            scene.point_uv(i, 2) = b;
            scene.point_uv(i, 3) = c;
        }
    };
    auto mapped = [set_uv](bool bilinear) {
        return [set_uv, bilinear] {
            for (size_t i = 0; i < 4225; ++i) scene.map_image[i] = 77;
            set_uv(10.5f, 10.5f, 0.0f);
            float gu = 0, gv = 0;
            DrawMappedTriangle(1, bilinear, gu, gv);
        };
    };
    return {
        {"flat", [] { DrawFlatTriangle(1, 200); }, 200, kFlatSeen},
        {"gouraud",
         [set_uv] {
             set_uv(200 * 128 + 77, 0, 0);  // equal intensities: one colour, floor(I / 128)
             int16_t g = 0;
             DrawGouraudTriangle(1, g);
         },
         200, kGouraudSeen},
        {"phong",
         [set_uv] {
             set_uv(0, 1, 0);  // equal normals along depth: one colour
             DrawPhongTriangle(1);
         },
         147, kPhongSeen},
        {"mapped", mapped(false), 77, kMappedSeen},
        {"bilinear", mapped(true), 77, kMappedSeen},
    };
}

// Painted pixels row by row as (first x, last x); every row must be one run
// of the expected colour.
std::map<int, std::pair<int, int>> PaintedRows(uint8_t colour) {
    std::map<int, std::pair<int, int>> rows;
    for (int y = 0; y < 200; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < 320; ++x) {
            if (Pixel(x, y) == 0) continue;
            EXPECT_EQ(Pixel(x, y), colour) << x << "," << y;
            if (first < 0) first = x;
            EXPECT_TRUE(last < 0 || last == x - 1) << "gap in row " << y;
            last = x;
        }
        if (first >= 0) rows[y] = {first, last};
    }
    return rows;
}

// Every painted pixel, row by row, each of the expected colour.
Pixels PaintedPixels(uint8_t colour) {
    Pixels painted;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (Pixel(x, y) != 0) {
                EXPECT_EQ(Pixel(x, y), colour) << x << "," << y;
                painted.push_back({x, y});
            }
    return painted;
}

int PaintedCount() {
    int n = 0;
    for (size_t i = 0; i < 64000; ++i) n += scene.frame_buffer[i] != 0;
    return n;
}

TEST(TriangleScan, FlatToppedAndFlatBottomedRowsInEveryMode) {
    for (const FilledMode& mode : FilledModes()) {
        SCOPED_TRACE(mode.name);
        // Long edge on the left (steps 320 and 319): row 10 + k ends at 19 - k.
        SetUpScene(3, 1);
        SetTriangle({10, 10}, {20, 10}, {10, 20});
        mode.draw();
        std::map<int, std::pair<int, int>> expected;
        for (int k = 0; k <= 9; ++k) expected[10 + k] = {10, 19 - k};
        if (mode.seen.empty_last_row) expected[20] = {10, 10};
        EXPECT_EQ(PaintedRows(mode.colour), expected);

        // Long edge on the right, no lower part: row 10 + k covers 10-k..9+k.
        SetUpScene(3, 1);
        SetTriangle({10, 10}, {20, 20}, {0, 20});
        mode.draw();
        expected.clear();
        if (mode.seen.empty_apex) expected[10] = {10, 10};
        for (int k = 1; k <= 9; ++k) expected[10 + k] = {10 - k, 9 + k};
        EXPECT_EQ(PaintedRows(mode.colour), expected);
    }
}

TEST(TriangleScan, RejectedTrianglesDrawNothing) {
    const std::vector<std::vector<std::pair<int, int>>> cases = {
        {{10, 0}, {20, 10}, {10, 20}},      // a corner on row 0
        {{10, -3}, {40, 100}, {10, 120}},   // above row 0
        {{10, 150}, {20, 200}, {0, 160}},   // a corner on row 200
        {{10, 150}, {20, 250}, {0, 160}},   // below it
        {{10, 50}, {200, 50}, {100, 50}},   // no height
    };
    for (const FilledMode& mode : FilledModes()) {
        for (const auto& c : cases) {
            SetUpScene(3, 1);
            SetTriangle(c[0], c[1], c[2]);
            mode.draw();
            EXPECT_EQ(PaintedCount(), 0) << mode.name << " " << c[1].second;
        }
    }
}

TEST(TriangleScan, MiddleVertexOnTheLongEdge) {
    for (const FilledMode& mode : FilledModes()) {
        SCOPED_TRACE(mode.name);
        // mid_width = 0 and every span empty: only flat paints, one byte a row.
        SetUpScene(3, 1);
        SetTriangle({10, 10}, {15, 15}, {20, 20});
        mode.draw();
        Pixels diagonal;
        if (mode.seen.diagonal)
            for (int k = 0; k <= 10; ++k) diagonal.push_back({10 + k, 10 + k});
        EXPECT_EQ(PaintedPixels(mode.colour), diagonal);

        // mid_width = 0 again, but the long edge's rounded steps leave it just
        // left of C on row 43: a byte there unless the mode skips the triangle.
        SetUpScene(3, 1);
        SetTriangle({5, 40}, {7, 46}, {6, 43});
        mode.draw();
        EXPECT_EQ(PaintedPixels(mode.colour), mode.seen.zero_width);
    }
}

TEST(TriangleScan, LastRowOnlyInModesThatDrawIt) {
    // The edges meet at B, but C->B ends just short of the long edge on row
    // 43, so a mode that draws row yB paints one byte there.
    for (const FilledMode& mode : FilledModes()) {
        SCOPED_TRACE(mode.name);
        SetUpScene(3, 1);
        SetTriangle({100, 30}, {70, 43}, {60, 31});
        mode.draw();
        const std::map<int, std::pair<int, int>> rows = PaintedRows(mode.colour);
        ASSERT_TRUE(rows.count(42));
        EXPECT_EQ(rows.at(42), std::make_pair(69, 71));
        if (mode.seen.rounded_last_row) {
            ASSERT_TRUE(rows.count(43));
            EXPECT_EQ(rows.at(43), std::make_pair(69, 69));
        } else {
            EXPECT_FALSE(rows.count(43));
        }
        EXPECT_FALSE(rows.count(44));
    }
}

TEST(TriangleScan, SpansWrapOntoTheNeighbouringRows) {
    for (const FilledMode& mode : FilledModes()) {
        SCOPED_TRACE(mode.name);
        // Past the right edge: row 50 covers x 310..329, so row 51 starts with x 0..9.
        SetUpScene(3, 1);
        SetTriangle({310, 50}, {330, 50}, {310, 60});
        mode.draw();
        for (int x = 0; x <= 9; ++x) EXPECT_EQ(Pixel(x, 51), mode.colour) << x;
        EXPECT_EQ(Pixel(10, 51), 0);
        EXPECT_EQ(Pixel(310, 50), mode.colour);
        EXPECT_EQ(Pixel(309, 50), 0);

        // Left of column 0: row 50 covers x -5..4, the first five at the end of row 49.
        SetUpScene(3, 1);
        SetTriangle({-5, 50}, {5, 50}, {-5, 60});
        mode.draw();
        for (int x = 315; x <= 319; ++x) EXPECT_EQ(Pixel(x, 49), mode.colour) << x;
        EXPECT_EQ(Pixel(314, 49), 0);
        EXPECT_EQ(Pixel(4, 50), mode.colour);
    }
}

TEST(TriangleScan, BytesPastTheBufferAreDropped) {
    // Row 198 covers positions 63660..64359: it fills row 199 and runs past the buffer.
    for (const FilledMode& mode : FilledModes()) {
        SetUpScene(3, 1);
        SetTriangle({300, 198}, {1000, 198}, {300, 199});
        mode.draw();
        EXPECT_EQ(Pixel(299, 198), 0) << mode.name;
        EXPECT_EQ(Pixel(300, 198), mode.colour) << mode.name;
        for (int x = 0; x < 320; ++x) EXPECT_EQ(Pixel(x, 199), mode.colour) << mode.name << " " << x;
    }
}

TEST(GouraudShading, GradientIsRoundedDownOncePerTriangle) {
    // Flat-topped triangle: the gradient is (IC - IA) / 10 along each row.
    struct Case {
        float ia, ic;
        int16_t gradient;
        uint8_t row10[10];  // x 10..19
    };
    const Case cases[] = {
        {1280, 1276, -1, {10, 9, 9, 9, 9, 9, 9, 9, 9, 9}},  // exact -0.4
        {1260, 1289, 2, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},    // exact 2.9: 1278 at x 19
    };
    for (const Case& c : cases) {
        SetUpScene(3, 1);
        SetTriangle({10, 10}, {20, 10}, {10, 20});
        scene.point_uv(1, 1) = c.ia;
        scene.point_uv(2, 1) = c.ic;
        scene.point_uv(3, 1) = c.ia;
        int16_t gradient = 0;
        DrawGouraudTriangle(1, gradient);
        EXPECT_EQ(gradient, c.gradient);
        for (int x = 10; x <= 19; ++x) EXPECT_EQ(Pixel(x, 10), c.row10[x - 10]) << x;
    }
}

TEST(GouraudShading, ZeroWidthAndRejectedTrianglesKeepTheGradient) {
    SetUpScene(3, 1);
    for (int i = 1; i <= 3; ++i) scene.point_uv(i, 1) = 1000.0f * i;
    int16_t gradient = 5;
    SetTriangle({10, 10}, {15, 15}, {20, 20});
    DrawGouraudTriangle(1, gradient);
    EXPECT_EQ(gradient, 5);
    SetTriangle({10, 0}, {30, 15}, {20, 20});
    DrawGouraudTriangle(1, gradient);
    EXPECT_EQ(gradient, 5);
}

TEST(GouraudShading, NegativeIntensityIsHeldAtColourZero) {
    // An exact gradient of -0.01 becomes -1: span_light runs down to -197.
    SetUpScene(3, 1);
    ClearFrame(0xEE);
    SetTriangle({10, 10}, {210, 10}, {10, 20});
    scene.point_uv(1, 1) = 2;
    scene.point_uv(2, 1) = 0;
    scene.point_uv(3, 1) = 2;
    int16_t gradient = 0;
    DrawGouraudTriangle(1, gradient);
    EXPECT_EQ(gradient, -1);
    for (int x = 10; x <= 209; ++x) EXPECT_EQ(Pixel(x, 10), 0) << x;
    EXPECT_EQ(Pixel(210, 10), 0xEE);
}

// With an ambient floor every pixel of a lit mode is at least the floor:
// an unlit face, a dark Gouraud span and a Phong pixel turned from the
// light; pixels above it keep their colour.
TEST(FilledModes, AmbientFloorHoldsTheDarkPixels) {
    SetUpScene(3, 1);
    scene.ambient_floor = 40;
    SetTriangle({10, 10}, {210, 10}, {10, 20});
    for (int i = 1; i <= 3; ++i) scene.point_uv(i, 1) = 2;  // Gouraud: a dark span
    scene.point_uv(2, 1) = 0;
    int16_t gradient = 0;
    ClearFrame();
    DrawGouraudTriangle(1, gradient);
    for (int x = 10; x <= 209; ++x) EXPECT_EQ(Pixel(x, 10), 40) << x;
    for (int i = 1; i <= 3; ++i) scene.point_uv(i, 1) = 100 * 128;  // brighter than the floor
    ClearFrame();
    DrawGouraudTriangle(1, gradient);
    EXPECT_EQ(Pixel(10, 10), 100);
    for (int i = 1; i <= 3; ++i) {  // Phong: normals away from the light
        scene.point_uv(i, 1) = -1;
        scene.point_uv(i, 2) = -1;
        scene.point_uv(i, 3) = 0;
    }
    ClearFrame();
    DrawPhongTriangle(1);
    EXPECT_EQ(Pixel(10, 10), 40);
    scene.point_uv(1, 1) = scene.point_uv(2, 1) = scene.point_uv(3, 1) = 0;
    scene.point_uv(1, 2) = scene.point_uv(2, 2) = scene.point_uv(3, 2) = 1;
    ClearFrame();
    DrawPhongTriangle(1);
    EXPECT_EQ(Pixel(10, 10), 147);
}

TEST(PhongShading, PixelValue) {
    SetUpScene(3, 1);
    struct Case {
        float n1, n2, n3;
        uint8_t value;
    };
    const Case cases[] = {
        {0, 1, 0, 147},   {0, 5, 0, 147},  // renormalised
        {1, 1, 1, 255},   {-1, 0, 0, 0},   {1, -1, 0, 0},  // at right angles to the light
        {0, 0, 0, 0},                      // no direction
        {1, 0, 0, 147},   {0.6f, 0.8f, 0, 206},
    };
    for (const Case& c : cases) EXPECT_EQ(PhongValue(c.n1, c.n2, c.n3), c.value) << c.n1 << c.n2 << c.n3;
}

void FillMap(uint8_t seed) {
    for (size_t i = 0; i < 4225; ++i) scene.map_image[i] = static_cast<uint8_t>(i * 37 + seed);
}

uint8_t& Texel(int i, int j) { return scene.map_image[static_cast<size_t>(i + 65 * j)]; }

TEST(TextureMapping, NearestTexel) {
    SetUpScene(3, 1);
    FillMap(1);
    uint8_t v = 0;
    ASSERT_TRUE(NearestTexel(10.9f, 20.1f, v));
    EXPECT_EQ(v, Texel(10, 20));
    ASSERT_TRUE(NearestTexel(64.0f, 32.0f, v));
    EXPECT_EQ(v, Texel(64, 32));
    ASSERT_TRUE(NearestTexel(65.5f, 0.0f, v));  // column 65 is the next row's first texel
    EXPECT_EQ(v, Texel(0, 1));
    EXPECT_FALSE(NearestTexel(-0.5f, 0.0f, v));
    EXPECT_FALSE(NearestTexel(0.0f, 65.0f, v));
    EXPECT_FALSE(NearestTexel(1e30f, 0.0f, v));
    EXPECT_FALSE(NearestTexel(std::numeric_limits<float>::quiet_NaN(), 0.0f, v));
}

TEST(BilinearMapping, BlendOfFourTexels) {
    SetUpScene(3, 1);
    FillMap(3);
    uint8_t v = 0;
    Texel(10, 20) = 10;
    Texel(10, 21) = 20;
    Texel(11, 20) = 30;
    Texel(11, 21) = 40;
    ASSERT_TRUE(BilinearTexel(10.25f, 20.75f, v));
    EXPECT_EQ(v, 22);  // s = 22.5 (u and v the other way round would give 27)

    Texel(10, 20) = 100;
    Texel(11, 20) = 103;
    ASSERT_TRUE(BilinearTexel(10.5f, 20.0f, v));
    EXPECT_EQ(v, 101);  // row 21 has weight 0

    Texel(30, 40) = Texel(30, 41) = Texel(31, 40) = Texel(31, 41) = 201;
    for (float f : {0.0f, 0.1f, 0.25f, 0.3333333f, 0.5f, 0.999f, 0.99999994f})
        for (float g : {0.0f, 0.7f, 0.9999999f}) {
            ASSERT_TRUE(BilinearTexel(30.0f + f, 40.0f + g, v));
            EXPECT_EQ(v, 201) << f << " " << g;
        }

    for (int j = 0; j <= 63; j += 7)
        for (int i = 0; i <= 63; i += 9) {
            uint8_t nearest = 0;
            ASSERT_TRUE(BilinearTexel(static_cast<float>(i), static_cast<float>(j), v));
            ASSERT_TRUE(NearestTexel(static_cast<float>(i), static_cast<float>(j), nearest));
            EXPECT_EQ(v, nearest) << i << " " << j;
        }
}

TEST(BilinearMapping, NeighboursOutsideTheMap) {
    SetUpScene(3, 1);
    FillMap(5);
    uint8_t v = 0;
    EXPECT_TRUE(BilinearTexel(64.0f, 32.0f, v));   // column 65 is read on the next row, weight 0
    EXPECT_EQ(v, Texel(64, 32));
    EXPECT_FALSE(BilinearTexel(10.0f, 64.0f, v));  // row 65 is past the map
    EXPECT_FALSE(BilinearTexel(64.0f, 63.5f, v));
    // Whole parts are 8-bit: -246 wraps to column 10, and the weights
    // (257 and -256) leave 0..1, so the blend is held at colour 0.
    Texel(10, 20) = 100;
    Texel(11, 20) = 103;
    ASSERT_TRUE(BilinearTexel(-246.0f, 20.0f, v));
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(BilinearTexel(std::numeric_limits<float>::infinity(), 20.0f, v));
}

TEST(TextureMapping, CoordinatesOfKeysNineAndZero) {
    SetUpScene(2, 1);
    scene.point_x[1] = 60;
    scene.point_y[1] = 17;
    scene.point_z[1] = -60;
    ComputeTextureCoordinates();
    EXPECT_EQ(scene.point_uv(1, 1), 62.0f);
    EXPECT_EQ(scene.point_uv(1, 2), 2.0f);
    EXPECT_EQ(scene.point_uv(2, 1), 32.0f);
    EXPECT_EQ(scene.point_uv(2, 2), 32.0f);
}

TEST(EnvironmentMapping, CoordinatesFromTheRotatedNormals) {
    const float normals[][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 0}};
    const float expected[][2] = {{64, 32}, {0, 32}, {32, 32}, {32, 0}, {32, 32}};
    for (bool bilinear : {false, true}) {
        SetUpScene(5, 1);
        for (int i = 1; i <= 5; ++i)
            for (int k = 1; k <= 3; ++k) scene.point_normal(i, k) = normals[i - 1][k - 1];
        scene.env_mapping = 1;
        RenderFrame(0, 0, 0, 160, 100, bilinear ? 8 : 7);
        EXPECT_EQ(scene.current_palette, 5);
        for (int i = 1; i <= 5; ++i) {
            EXPECT_EQ(scene.point_uv(i, 1), expected[i - 1][0]) << i;
            EXPECT_EQ(scene.point_uv(i, 2), expected[i - 1][1]) << i;
        }
    }
}

// Two triangles of separate points, overlapping on the screen at (155, 95);
// (145, 85) lies in the first only, (175, 95) in the second only.
void SetUpTwoTriangles(float depth1, float depth2) {
    SetUpScene(6, 2);
    const float corner[3][2] = {{-20, -20}, {20, -20}, {-20, 20}};
    const float normal[2][3] = {{0, 1, 0}, {0.6f, 0.8f, 0}};
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < 3; ++k) {
            const int i = 3 * t + k + 1;
            scene.point_x[i] = corner[k][0] + 10 * t;
            scene.point_y[i] = t == 0 ? depth1 : depth2;
            scene.point_z[i] = corner[k][1] + 10 * t;
            for (int m = 1; m <= 3; ++m) scene.point_normal(i, m) = normal[t][m - 1];
            scene.point_uv(i, 1) = scene.point_uv(i, 2) = t == 0 ? 5.5f : 40.5f;
            scene.poly_vertex(t + 1, k + 1) = static_cast<int16_t>(i);
        }
        for (int m = 1; m <= 3; ++m) scene.poly_normal(t + 1, m) = normal[t][m - 1];
    }
    Texel(5, 5) = Texel(6, 5) = Texel(5, 6) = Texel(6, 6) = 11;
    Texel(40, 40) = Texel(41, 40) = Texel(40, 41) = Texel(41, 41) = 22;
}

TEST(FilledModes, NearerTrianglePaintedLast) {
    // With all angles 0 the depth is model y; a smaller depth is nearer.
    const uint8_t first_colour[] = {0, 0, 0, 0, 147, 147, 147, 11, 11};
    for (int16_t mode = 4; mode <= 8; ++mode) {
        SCOPED_TRACE(mode);
        SetUpTwoTriangles(10, -10);
        RenderFrame(0, 0, 0, 160, 100, mode);
        const uint8_t c1 = Pixel(145, 85), c2 = Pixel(175, 95);
        EXPECT_EQ(c1, first_colour[mode]);
        EXPECT_NE(c1, c2);
        EXPECT_EQ(Pixel(155, 95), c2);

        SetUpTwoTriangles(-10, 10);
        RenderFrame(0, 0, 0, 160, 100, mode);
        EXPECT_EQ(Pixel(145, 85), c1);
        EXPECT_EQ(Pixel(175, 95), c2);
        EXPECT_EQ(Pixel(155, 95), c1);
        EXPECT_EQ(scene.current_palette, mode <= 6 ? 4 : 5);
    }
}

TEST(FilledModes, BackFacesDrawNothing) {
    for (int16_t mode = 4; mode <= 8; ++mode) {
        SetUpTwoTriangles(10, -10);
        for (int t = 1; t <= 2; ++t) scene.poly_normal(t, 2) = -0.5f;
        RenderFrame(0, 0, 0, 160, 100, mode);
        EXPECT_EQ(PaintedCount(), 0) << mode;
    }
}

// Extreme positions and values must never write outside frame_buffer or read
// outside map_image (checked by the sanitizer build).
TEST(FilledModes, ExtremeInputsStayInsideTheTables) {
    const int xs[] = {-32768, -32767, -20000, -400, -1, 0, 5, 160, 319, 320, 700, 20000, 32767};
    const int ys[] = {-32768, -1, 0, 1, 2, 100, 198, 199, 200, 32767};
    const float values[] = {0.0f, -1.0f, 0.5f, 64.0f, 64.9f, -0.001f, 300.0f, -1e6f, 1e30f, -3e38f,
                            std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    std::mt19937 random(2024);
    auto pick = [&random](const auto& list) {
        return list[std::uniform_int_distribution<size_t>(0, std::size(list) - 1)(random)];
    };
    SetUpScene(3, 1);
    FillMap(9);
    for (int n = 0; n < 300; ++n) {
        for (int k = 1; k <= 3; ++k) {
            scene.poly_vertex(1, k) = static_cast<int16_t>(k);
            scene.screen_x[k] = static_cast<int16_t>(pick(xs));
            scene.screen_y[k] = static_cast<int16_t>(pick(ys));
            for (int c = 1; c <= 3; ++c) scene.point_uv(k, c) = pick(values);
        }
        DrawFlatTriangle(1, 1);
        int16_t gradient = static_cast<int16_t>(n * 97);
        DrawGouraudTriangle(1, gradient);
        DrawPhongTriangle(1);
        float gu = pick(values), gv = pick(values);
        DrawMappedTriangle(1, false, gu, gv);
        DrawMappedTriangle(1, true, gu, gv);
    }

    // Whole frames of a mesh far larger than the screen (positions clamped
    // into int16), in every filled mode, with environment and texture mapping.
    std::uniform_real_distribution<float> coordinate(-1e6f, 1e6f), unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> point(1, 12), angle(0, 359);
    SetUpScene(12, 20);
    FillMap(4);
    for (int i = 1; i <= 12; ++i) {
        scene.point_x[i] = coordinate(random);
        scene.point_y[i] = coordinate(random) / 1000;
        scene.point_z[i] = coordinate(random) / (i % 3 == 0 ? 1 : 10000);
        for (int k = 1; k <= 3; ++k) scene.point_normal(i, k) = unit(random);
    }
    for (int p = 1; p <= 20; ++p)
        for (int k = 1; k <= 3; ++k) {
            scene.poly_vertex(p, k) = static_cast<int16_t>(point(random));
            scene.poly_normal(p, k) = unit(random);
        }
    for (int frame = 0; frame < 6; ++frame) {
        const int16_t ax = static_cast<int16_t>(angle(random)), ay = static_cast<int16_t>(angle(random)),
                      az = static_cast<int16_t>(angle(random));
        for (int16_t mode = 4; mode <= 8; ++mode) {
            if (mode >= 7) {
                scene.env_mapping = static_cast<int16_t>(frame % 2);
                if (scene.env_mapping == 0) ComputeTextureCoordinates();
            }
            RenderFrame(ax, ay, az, 160, 100, mode);
        }
    }
    EXPECT_EQ(scene.frame_buffer.size(), 64000u);
    EXPECT_EQ(scene.map_image.size(), 4225u);
}

}  // namespace
}  // namespace vx
