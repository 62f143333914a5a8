#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "core/scene_state.h"
#include "render/frame_steps.h"
#include "render/line_drawing.h"
#include "render/render_frame.h"

namespace vx {
namespace {

struct Pixel {
    int x, y, value;
    bool operator==(const Pixel& o) const { return x == o.x && y == o.y && value == o.value; }
};

std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "(" << p.x << "," << p.y << ")=" << p.value;
}

void ClearFrame() { std::memset(scene.frame_buffer.data(), 0, kFrameBytes); }

uint8_t At(int x, int y) { return scene.frame_buffer[kScreenWidth * y + x]; }

// Every non-zero pixel, in buffer order.
std::vector<Pixel> Lit() {
    std::vector<Pixel> out;
    for (int i = 0; i < kFrameBytes; ++i)
        if (scene.frame_buffer[i] != 0) out.push_back({i % kScreenWidth, i / kScreenWidth, scene.frame_buffer[i]});
    return out;
}

// The pixels as a sorted list, all of one value.
std::vector<Pixel> AllOf(std::vector<std::pair<int, int>> xy, int value) {
    std::vector<Pixel> out;
    for (auto [x, y] : xy) out.push_back({x, y, value});
    std::sort(out.begin(), out.end(),
              [](const Pixel& a, const Pixel& b) { return a.y * kScreenWidth + a.x < b.y * kScreenWidth + b.x; });
    return out;
}

std::vector<std::pair<int, int>> Row(int y, int from, int to) {
    std::vector<std::pair<int, int>> out;
    for (int x = std::min(from, to); x <= std::max(from, to); ++x) out.push_back({x, y});
    return out;
}

class LineTest : public ::testing::Test {
protected:
    void SetUp() override { ResetScene(); }
};

// ---- DrawLine -------------------------------------------------------------

TEST_F(LineTest, DrawLinePixels) {
    struct Case {
        int16_t x1, y1, x2, y2;
        std::vector<std::pair<int, int>> pixels;
    };
    const std::vector<std::pair<int, int>> shallow = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1},
                                                      {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 3}};
    const Case cases[] = {
        // Mostly across: the end point is not drawn.
        {0, 0, 10, 3, shallow},
        {10, 3, 0, 0, shallow},
        // Mostly down: the end point is drawn.
        {0, 0, 3, 10, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}, {2, 6}, {2, 7}, {2, 8}, {3, 9}, {3, 10}}},
        // Same row: the order given is kept.
        {10, 5, 20, 5, Row(5, 10, 19)},
        {20, 5, 10, 5, Row(5, 11, 20)},
        {7, 7, 7, 7, {{7, 7}}},
        {5, 5, 9, 9, {{5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}}},
        {9, 5, 5, 9, {{9, 5}, {8, 6}, {7, 7}, {6, 8}, {5, 9}}},
        {4, 8, 0, 5, {{0, 5}, {1, 6}, {2, 7}, {3, 7}}},
        // The screen edges are accepted.
        {0, 199, 319, 199, Row(199, 0, 318)},
        {319, 0, 0, 0, Row(0, 1, 319)},
        {319, 199, 319, 197, {{319, 197}, {319, 198}, {319, 199}}},
        // One end off the screen: the whole line is dropped.
        {-1, 50, 100, 50, {}},
        {100, 50, 320, 50, {}},
        {5, -1, 5, 10, {}},
        {5, 10, 5, 200, {}},
        {INT16_MIN, 0, INT16_MAX, 0, {}},
    };
    for (const Case& c : cases) {
        ClearFrame();
        DrawLine(c.x1, c.y1, c.x2, c.y2, 255);
        EXPECT_EQ(Lit(), AllOf(c.pixels, 255)) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    }
}

TEST_F(LineTest, DrawLineWritesTheLowByteOfTheColour) {
    DrawLine(3, 4, 3, 4, 0x1FE);
    EXPECT_EQ(At(3, 4), 0xFE);
    DrawLine(3, 4, 3, 4, -1);
    EXPECT_EQ(At(3, 4), 0xFF);
}

TEST_F(LineTest, DrawLineCountsFromEveryCornerToManyEnds) {
    // run pixels for a mostly horizontal line, rise + 1 otherwise, the start
    // always lit, the end point only in the second case.
    const std::pair<int, int> starts[] = {{0, 0}, {319, 0}, {0, 199}, {319, 199}, {160, 100}, {1, 198}};
    for (auto [sx, sy] : starts) {
        for (int ey = 0; ey < kScreenHeight; ey += 3) {
            for (int ex = 0; ex < kScreenWidth; ex += 7) {
                ClearFrame();
                DrawLine(static_cast<int16_t>(sx), static_cast<int16_t>(sy), static_cast<int16_t>(ex),
                         static_cast<int16_t>(ey), 9);
                const int run = std::abs(ex - sx), rise = std::abs(ey - sy);
                const int expected = run > rise ? run : rise + 1;
                int lit = 0;
                for (int i = 0; i < kFrameBytes; ++i) lit += scene.frame_buffer[i] != 0;
                ASSERT_EQ(lit, expected) << sx << "," << sy << " -> " << ex << "," << ey;
                ASSERT_EQ(At(sy <= ey ? sx : ex, std::min(sy, ey)), 9);
                if (run > rise) ASSERT_EQ(At(sy <= ey ? ex : sx, std::max(sy, ey)), 0);
                else ASSERT_EQ(At(sy <= ey ? ex : sx, std::max(sy, ey)), 9);
            }
        }
    }
}

// ---- DrawSmoothLine -------------------------------------------------------

TEST_F(LineTest, SmoothLinePixels) {
    struct Case {
        float x1, y1, x2, y2;
        std::vector<Pixel> pixels;  // every non-zero pixel after one call
    };
    std::vector<Pixel> across, across_half, down45, vertical_half;
    for (int x = 10; x <= 20; ++x) across.push_back({x, 20, 127});  // f = 0: row 21 stays 0
    for (int x = 10; x <= 20; ++x) across_half.push_back({x, 20, 63});  // f = 127.5 -> 128
    for (int x = 10; x <= 20; ++x) across_half.push_back({x, 21, 64});
    for (int k = 0; k <= 10; ++k) down45.push_back({50 + k, 10 + k, 127});
    for (int y = 10; y <= 15; ++y) {
        vertical_half.push_back({30, y, 63});
        vertical_half.push_back({31, y, 64});
    }
    // Slope -0.5, step -128: the row falls by half a row per column, the
    // weights alternating (255, 0) and (127, 128).
    const std::vector<Pixel> falling = {
        {20, 25, 127}, {19, 25, 63}, {18, 26, 127}, {19, 26, 64}, {17, 26, 63}, {16, 27, 127},
        {17, 27, 64},  {15, 27, 63}, {14, 28, 127}, {15, 28, 64}, {13, 28, 63}, {12, 29, 127},
        {13, 29, 64},  {11, 29, 63}, {10, 30, 127}, {11, 30, 64},
    };
    // Equal ends: one step of a one-row line, f = 63.75 -> 64.
    const std::vector<Pixel> point = {{7, 9, 95}, {8, 9, 32}};
    const Case cases[] = {
        {10, 20, 20, 20, across},
        {20, 20, 10, 20, across},
        {10, 20.5f, 20, 20.5f, across_half},
        {10, 30, 20, 25, falling},
        {20, 25, 10, 30, falling},
        {50, 10, 60, 20, down45},
        {60, 20, 50, 10, down45},
        {30.5f, 10, 30.5f, 15, vertical_half},
        {30.5f, 15, 30.5f, 10, vertical_half},
        {7.25f, 9, 7.25f, 9, point},
        // Rejection: the limits are accepted, anything past them is not.
        {0.99f, 5, 100, 5, {}},
        {5, 5, 5, 198.01f, {}},
        {5, 0.99f, 5, 10, {}},
        {318.01f, 5, 10, 5, {}},
        {10, 5, 318.01f, 5, {}},
        {10, 5, 20, 0.99f, {}},
        {5, 198.01f, 6, 100, {}},
        {0.99f, 0.99f, 0.99f, 0.99f, {}},
    };
    for (const Case& c : cases) {
        ClearFrame();
        DrawSmoothLine(c.x1, c.y1, c.x2, c.y2);
        std::vector<Pixel> expected = c.pixels;
        std::sort(expected.begin(), expected.end(),
                  [](const Pixel& a, const Pixel& b) { return a.y * kScreenWidth + a.x < b.y * kScreenWidth + b.x; });
        EXPECT_EQ(Lit(), expected) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    }
}

TEST_F(LineTest, SmoothLineRejectsNaNAndInfinityAtEachEnd) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float b : bad) {
        for (int which = 0; which < 4; ++which) {
            float v[4] = {10, 10, 50, 30};
            v[which] = b;
            ClearFrame();
            DrawSmoothLine(v[0], v[1], v[2], v[3]);
            EXPECT_TRUE(Lit().empty()) << b << " at " << which;
        }
    }
}

TEST_F(LineTest, SmoothLineAcceptsTheWholeArea) {
    // Column-major, step 158 against 256 per row: the drawn line ends at row
    // 196 rather than 198, flatter than the ideal one.
    DrawSmoothLine(1, 1, 318, 198);
    EXPECT_EQ(At(1, 1), 127);
    EXPECT_EQ(At(1, 2), 0);
    for (int x = 0; x < kScreenWidth; ++x) {
        int lit = 0;
        for (int y = 0; y < kScreenHeight; ++y) lit += At(x, y) != 0;
        EXPECT_EQ(lit != 0, x >= 1 && x <= 318) << x;
    }
    EXPECT_EQ(At(318, 196), (255 - (256 + 317 * 158) % 256) / 2);
    EXPECT_EQ(At(318, 197), (256 + 317 * 158) % 256 / 2);
    ClearFrame();
    DrawSmoothLine(318, 1, 318, 198);
    for (int y = 1; y <= 198; ++y) EXPECT_EQ(At(318, y), 127) << y;
    EXPECT_EQ(Lit().size(), 198u);
}

TEST_F(LineTest, SmoothLineBlendsWithTheBuffer) {
    DrawSmoothLine(10, 20, 20, 20);
    DrawSmoothLine(10, 20, 20, 20);
    for (int x = 10; x <= 20; ++x) EXPECT_EQ(At(x, 20), 191) << x;
    // A weight of 0 still averages: the pixel is halved.
    ClearFrame();
    scene.frame_buffer[kScreenWidth * 21 + 15] = 200;
    DrawSmoothLine(10, 20, 20, 20);
    EXPECT_EQ(At(15, 21), 100);
}

TEST_F(LineTest, SmoothLineRoundingStepsOnePastTheAcceptedArea) {
    // The column range comes from the rounded ends, so a line can take one
    // step more than its length: across, the row reaches 0 or 199; down, the
    // column reaches 319 and its right neighbour is column 0 of the next row
    // (the next byte of the buffer).
    struct Case {
        float x1, y1, x2, y2;
        std::vector<Pixel> pixels;
    };
    const Case cases[] = {
        {0x1.3fdf3cp+1f, 0x1.7faee4p+0f, 0x1.7fdf3cp+1f, 1.0f, {{3, 0, 63}, {2, 1, 64}, {3, 1, 64}, {2, 2, 63}}},
        {0x1.3fdf3cp+1f, 0x1.8b00a2p+7f, 0x1.7fdf3cp+1f, 198.0f,
         {{2, 197, 63}, {2, 198, 64}, {3, 198, 64}, {3, 199, 63}}},
        {317, 196.5f, 318, 197.5f, {{317, 196, 127}, {318, 197, 127}, {319, 198, 127}, {0, 199, 50}}},
    };
    for (const Case& c : cases) {
        ClearFrame();
        scene.frame_buffer[kScreenWidth * 199] = 100;
        DrawSmoothLine(c.x1, c.y1, c.x2, c.y2);
        std::vector<Pixel> expected = c.pixels;
        if (expected.back().x != 0) expected.push_back({0, 199, 100});
        std::sort(expected.begin(), expected.end(),
                  [](const Pixel& a, const Pixel& b) { return a.y * kScreenWidth + a.x < b.y * kScreenWidth + b.x; });
        EXPECT_EQ(Lit(), expected) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    }
}

// Both drawers draw into a frame with guard bytes on either side, wide
// enough for any 16-bit position and for a whole row above and below;
// after every batch of calls the guards must be untouched. (Under the
// sanitizer build a write past frame_buffer is fatal as well.)
TEST_F(LineTest, LineDrawersStayInsideTheBufferWhateverTheInput) {
    constexpr int kGuard = 65536 - kFrameBytes + kScreenWidth;
    std::vector<uint8_t> memory(kGuard + kFrameBytes + kGuard);
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(0xA5 ^ (i * 31));
    const std::vector<uint8_t> untouched = memory;
    uint8_t* const frame = memory.data() + kGuard;
    auto guards_hold = [&] {
        return std::equal(memory.begin(), memory.begin() + kGuard, untouched.begin()) &&
               std::equal(memory.end() - kGuard, memory.end(), untouched.end() - kGuard);
    };
    int lines_drawn = 0;
    std::mt19937 rng(20240611);
    const int16_t ints[] = {INT16_MIN, INT16_MIN + 1, -321, -1, 0, 1, 198, 199, 200, 318, 319, 320, INT16_MAX};
    const float floats[] = {-std::numeric_limits<float>::max(), -1e30f, -32768.0f, -1.0f, 0.0f, 0.5f, 0.999f,
                            1.0f, 1.5f, 1.0000001f, 197.5f, 198.0f, 198.00002f, 318.0f, 317.99997f, 318.5f,
                            32767.0f, 1e30f, std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min()};
    std::uniform_int_distribution<int> pick_int(0, std::size(ints) - 1), any16(INT16_MIN, INT16_MAX),
        screen_x(-2, 321), screen_y(-2, 201);
    std::uniform_int_distribution<int> pick_float(0, std::size(floats) - 1);
    std::uniform_real_distribution<float> on_x(0.5f, 318.5f), on_y(0.5f, 198.5f), near(-0.5f, 0.5f);
    auto i16 = [&](int kind, bool vertical) -> int16_t {
        if (kind == 0) return ints[pick_int(rng)];
        if (kind == 1) return static_cast<int16_t>(any16(rng));
        return static_cast<int16_t>(vertical ? screen_y(rng) : screen_x(rng));
    };
    for (int i = 0; i < 200000; ++i) {
        const int kind = i % 3;
        const int16_t x1 = i16(kind, false), y1 = i16(kind, true), x2 = i16(kind, false), y2 = i16(kind, true);
        lines_drawn += LineShown(x1, y1, x2, y2);
        DrawLineInto(frame, x1, y1, x2, y2, static_cast<int16_t>(i | 1));
        if (i % 1000 == 999) {
            ASSERT_TRUE(guards_hold()) << "after line " << i << ": " << x1 << "," << y1 << " " << x2 << "," << y2;
        }
    }
    ASSERT_TRUE(guards_hold());
    for (int i = 0; i < 400000; ++i) {
        float v[4];
        switch (i % 4) {
        case 0:  // extremes and limits
            for (float& f : v) f = floats[pick_float(rng)];
            break;
        case 1:  // anywhere on or just off the accepted area
            v[0] = on_x(rng), v[1] = on_y(rng), v[2] = on_x(rng), v[3] = on_y(rng);
            break;
        case 2:  // short lines hugging the edges, where the rounding overshoots
            v[0] = (i & 8) ? 1.0f + std::fabs(near(rng)) : 318.0f - std::fabs(near(rng));
            v[1] = (i & 16) ? 1.0f + std::fabs(near(rng)) : 198.0f - std::fabs(near(rng));
            v[2] = std::clamp(v[0] + 3 * near(rng), 1.0f, 318.0f);
            v[3] = std::clamp(v[1] + 3 * near(rng), 1.0f, 198.0f);
            break;
        default:  // half-pixel ends, ties everywhere
            v[0] = std::round(on_x(rng) * 2) / 2, v[1] = std::round(on_y(rng) * 2) / 2;
            v[2] = std::clamp(v[0] + std::round(near(rng) * 8) / 2, 1.0f, 318.0f);
            v[3] = std::clamp(v[1] + std::round(near(rng) * 8) / 2, 1.0f, 198.0f);
            break;
        }
        lines_drawn += SmoothLineShown(v[0], v[1], v[2], v[3]);
        DrawSmoothLineInto(frame, v[0], v[1], v[2], v[3]);
        if (i % 1000 == 999) {
            ASSERT_TRUE(guards_hold()) << "after smooth line " << i;
        }
    }
    EXPECT_TRUE(guards_hold());
    // The calls drew: many lines were shown, and their pixels are in the frame.
    EXPECT_GT(lines_drawn, 100000);
    EXPECT_GT(std::count_if(frame, frame + kFrameBytes, [](uint8_t b) { return b != 0; }), kFrameBytes / 2);
}

// ---- Modes 1 to 3 on a small mesh -----------------------------------------

// A 40 x 20 rectangle in the model x-z plane as two front-facing triangles,
// plus one triangle facing away. With all angles 0 the corners land at
// P1 (140, 90), P2 (180, 90), P3 (180, 110), P4 (140, 110); the one facing
// away at (160, 130), (170, 130), (160, 140).
void MakeMesh(bool all_away = false) {
    ResetScene();
    scene.point_count = 7;
    scene.poly_count = 3;
    CreateObjectTables();
    CreateRotation();
    CreateSineTable();
    FillSineTable();
    const float pts[8][3] = {{0, 0, 0},    {-20, 0, -10}, {20, 0, -10}, {20, 0, 10},
                             {-20, 0, 10}, {0, 0, 30},    {10, 0, 30},  {0, 0, 40}};
    for (int i = 1; i <= 7; ++i) {
        scene.point_x[i] = pts[i][0];
        scene.point_y[i] = pts[i][1];
        scene.point_z[i] = pts[i][2];
    }
    // (P1 - P2) x (P2 - P3) by hand: (0, 800, 0), (0, 800, 0), (0, -200, 0).
    const int tris[4][4] = {{0, 0, 0, 0}, {1, 3, 2, 1}, {1, 4, 3, 1}, {5, 6, 7, -1}};
    for (int t = 1; t <= 3; ++t) {
        for (int k = 1; k <= 3; ++k) scene.poly_vertex(t, k) = static_cast<int16_t>(tris[t][k - 1]);
        scene.poly_normal(t, 2) = all_away ? -1.0f : static_cast<float>(tris[t][3]);
    }
}

TEST(LineModes, DotsFrame) {
    MakeMesh();
    RenderFrame(0, 0, 0, 160, 100, 1);
    EXPECT_EQ(Lit(), AllOf({{140, 90}, {180, 90}, {180, 110}, {140, 110}}, 254));
    EXPECT_EQ(scene.current_palette, 1);
    MakeMesh(true);
    RenderFrame(0, 0, 0, 160, 100, 1);
    EXPECT_TRUE(Lit().empty());
}

TEST(LineModes, DotsOnlyInsideColumns1To319AndRows1To199) {
    struct Case {
        int column, row;
        bool drawn;
    };
    const Case cases[] = {
        {0, 50, false},   {50, 0, false},    {319, 199, true}, {1, 1, true},     {319, 1, true},
        {1, 199, true},   {320, 50, false},  {50, 200, false}, {-3, 50, false},  {50, -1, false},
        {400, 300, false}, {-400, -300, false},
    };
    for (const Case& c : cases) {
        ResetScene();
        scene.point_count = 3;
        scene.poly_count = 1;
        CreateObjectTables();
        CreateRotation();
        CreateSineTable();
        FillSineTable();
        // Model x is the column, model z the row, about the centre (160, 100).
        const float xs[4] = {0, static_cast<float>(c.column - 160), -60, -50};
        const float zs[4] = {0, static_cast<float>(c.row - 100), -40, -40};
        for (int i = 1; i <= 3; ++i) {
            scene.point_x[i] = xs[i];
            scene.point_y[i] = 17.0f * i;  // depth plays no part
            scene.point_z[i] = zs[i];
            scene.poly_vertex(1, i) = static_cast<int16_t>(i);
        }
        scene.poly_normal(1, 2) = 1.0f;
        RenderFrame(0, 0, 0, 160, 100, 1);
        std::vector<std::pair<int, int>> expected = {{100, 60}, {110, 60}};
        if (c.drawn) expected.push_back({c.column, c.row});
        EXPECT_EQ(Lit(), AllOf(expected, 254)) << c.column << "," << c.row;
    }
}

TEST(LineModes, WireframeFrame) {
    MakeMesh();
    RenderFrame(0, 0, 0, 160, 100, 2);
    // Edges: the diagonal P1-P3 (twice, 40 pixels), right side 21, top 40
    // (180 down to 141), left side 21, bottom 40 (140 to 179); four corner
    // pixels are shared.
    const std::vector<Pixel> lit = Lit();
    EXPECT_EQ(lit.size(), 158u);
    for (const Pixel& p : lit) EXPECT_EQ(p.value, 255) << p;
    for (auto [x, y] : std::vector<std::pair<int, int>>{
             {140, 90}, {141, 91}, {142, 91}, {160, 100}, {179, 110}, {180, 90}, {180, 110}, {141, 90}, {140, 110}})
        EXPECT_EQ(At(x, y), 255) << x << "," << y;
    for (auto [x, y] : std::vector<std::pair<int, int>>{{160, 95}, {141, 92}, {160, 130}, {165, 130}, {160, 135}})
        EXPECT_EQ(At(x, y), 0) << x << "," << y;
}

TEST(LineModes, WireframeDropsEdgesWithAnEndOffScreen) {
    MakeMesh();
    scene.point_x[3] = 200;  // P3 at column 360
    RenderFrame(0, 0, 0, 160, 100, 2);
    // Only P2-P1 of the first triangle and P1-P4 of the second remain.
    std::vector<std::pair<int, int>> expected = Row(90, 141, 180);
    for (int y = 90; y <= 110; ++y) expected.push_back({140, y});
    EXPECT_EQ(Lit(), AllOf(expected, 255));
}

TEST(LineModes, SmoothWireframeFrame) {
    MakeMesh();
    RenderFrame(0, 0, 0, 160, 100, 3);
    EXPECT_EQ(scene.current_palette, 1);
    struct Case {
        int x, y, value;
    };
    const Case cases[] = {
        {160, 100, 191},  // on the shared diagonal, drawn twice
        {160, 101, 0},
        {160, 90, 127},   // top edge only
        {160, 91, 0},
        {180, 100, 127},  // right edge
        {181, 100, 0},
        {160, 110, 127},  // bottom edge
        {140, 100, 127},  // left edge
        // Diagonal (weight 127), top (255), the left edge's right neighbour
        // (weight 0) and the diagonal again (127): 63, 159, 79, 103.
        {141, 90, 103},
        // Diagonal (255), top (255), left edge (255), diagonal (255).
        {140, 90, 239},
        {160, 130, 0},    // the triangle facing away
        {165, 135, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(At(c.x, c.y), c.value) << c.x << "," << c.y;
    MakeMesh(true);
    RenderFrame(0, 0, 0, 160, 100, 3);
    EXPECT_TRUE(Lit().empty());
}

TEST(LineModes, SmoothWireframeKeepsSubPixelEnds) {
    MakeMesh();
    for (int i = 1; i <= 7; ++i) scene.point_z[i] += 0.5f;  // every row at .5
    RenderFrame(0, 0, 0, 160, 100, 3);
    // Top edge at row 90.5: f = 128 on rows 90 and 91.
    EXPECT_EQ(At(160, 90), 63);
    EXPECT_EQ(At(160, 91), 64);
}

}  // namespace
}  // namespace vx
