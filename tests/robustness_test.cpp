// No input, however bad, crashes the viewer or reaches outside a table: the
// renderer at the edges the keys can reach (zoom far in, through the dot to
// the mirrored object, spin rates past int16, full-size meshes, every mode
// at many angles), and a replay of every fuzz seed and regression file.
// Out-of-table accesses abort in the sanitizer build (and at the table
// checks of a debug build); every build checks that a frame changes nothing
// but its own outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/mesh_preparation.h"
#include "platform/headless.h"
#include "shell/interactive_loop.h"
#include "tests/fuzz/fuzz_harness.h"
#include "tests/fuzz/mesh_import_checks.h"
#include "tests/fuzz/plain_fast_harness.h"
#include "tests/support/test_support.h"

namespace vx {
namespace {

struct Point3 {
    float x, y, z;
};

// A mesh straight into the tables, then the reader's own preparation
// (normals, centring and scaling to 60).
void SetMesh(const std::vector<Point3>& points, const std::vector<std::array<int, 3>>& triangles) {
    ResetScene();
    fuzz::QuietPlatform();
    scene.point_count = static_cast<int16_t>(points.size());
    scene.poly_count = static_cast<int16_t>(triangles.size());
    CreateObjectTables();
    for (size_t i = 0; i < points.size(); ++i) {
        scene.point_x[i + 1] = points[i].x;
        scene.point_y[i + 1] = points[i].y;
        scene.point_z[i + 1] = points[i].z;
    }
    for (size_t t = 0; t < triangles.size(); ++t)
        for (int k = 0; k < 3; ++k) scene.poly_vertex(t + 1, k + 1) = static_cast<int16_t>(triangles[t][k] + 1);
    PrepareMesh();
    fuzz::CreateEmptyMap();
    for (int i = 0; i < kMapBytes; ++i) scene.map_image[i] = static_cast<uint8_t>((i * 7) ^ (i >> 6));
    for (int i = 1; i < kMapPaletteBytes; ++i) scene.map_palette[i] = static_cast<uint8_t>(i & 63);
    fuzz::StartValues();
}

// A torus of around x across points, closed, its quads split into two
// triangles each; at most max_triangles of them.
void SetTorus(int around, int across, int max_triangles = 1 << 30) {
    std::vector<Point3> points;
    std::vector<std::array<int, 3>> triangles;
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) {
            const double a = 2 * M_PI * i / around, b = 2 * M_PI * j / across;
            points.push_back({static_cast<float>((40 + 15 * std::cos(b)) * std::cos(a)),
                              static_cast<float>((40 + 15 * std::cos(b)) * std::sin(a)),
                              static_cast<float>(15 * std::sin(b))});
        }
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) {
            const int p = i * across + j, q = ((i + 1) % around) * across + j;
            const int r = ((i + 1) % around) * across + (j + 1) % across, s = i * across + (j + 1) % across;
            for (const std::array<int, 3>& tri : {std::array<int, 3>{p, q, r}, std::array<int, 3>{r, s, p}})
                if (static_cast<int>(triangles.size()) < max_triangles) triangles.push_back(tri);
        }
    SetMesh(points, triangles);
}

// Every mode (mapping both ways) at the given angles, each frame checked;
// then `look` at the frame. "" when all hold.
template <class Look>
std::string RenderAllModes(int16_t ax, int16_t ay, int16_t az, Look look) {
    for (int16_t env : {1, 0}) {
        scene.env_mapping = env;
        if (env == 0) ComputeTextureCoordinates();
        for (int16_t mode = env ? 1 : 7; mode <= 8; ++mode) {
            const std::string fault = fuzz::RenderChecked(ax, ay, az, mode);
            if (!fault.empty()) return fault;
            look(mode);
        }
    }
    return "";
}
std::string RenderAllModes(int16_t ax, int16_t ay, int16_t az) {
    return RenderAllModes(ax, ay, az, [](int16_t) {});
}

// Angle triples that cover every degree on each axis.
std::vector<std::array<int16_t, 3>> ManyAngles(int count) {
    std::vector<std::array<int16_t, 3>> angles;
    for (int i = 0; i < count; ++i)
        angles.push_back({static_cast<int16_t>(i * 360 / count), static_cast<int16_t>((i * 7 + 3) % 360),
                          static_cast<int16_t>((i * 13 + 5) % 360)});
    return angles;
}

void Press(const std::string& key, int times) {
    for (int n = 0; n < times; ++n) ASSERT_TRUE(ApplyKey(key));
}

float LargestCoordinate() {
    float m = 0.0f;
    for (int i = 1; i <= scene.point_count; ++i)
        m = std::max({m, std::fabs(scene.point_x[i]), std::fabs(scene.point_y[i]), std::fabs(scene.point_z[i])});
    return m;
}

// The bounding box of the non-zero bytes of the frame.
struct Box {
    int left = 320, top = 200, right = -1, bottom = -1;
};
Box Drawn() {
    Box b;
    for (int i = 0; i < kFrameBytes; ++i)
        if (scene.frame_buffer[i] != 0) {
            const int x = i % kScreenWidth, y = i / kScreenWidth;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
        }
    return b;
}

TEST(RobustnessTest, ZoomFarInTakesPositionsPastInt16InEveryMode) {
    SetTorus(12, 8);
    Press("+", 9990);  // about a thousand times the first size
    EXPECT_GT(scene.zoom, 900.0f);
    EXPECT_GT(LargestCoordinate(), 32767.0f);
    for (const auto& a : ManyAngles(24)) ASSERT_EQ(RenderAllModes(a[0], a[1], a[2]), "");
    // The screen tables hold clamped positions, never wrapped ones.
    bool clamped = false;
    for (int i = 1; i <= scene.point_count; ++i)
        clamped = clamped || scene.screen_x[i] == INT16_MAX || scene.screen_x[i] == INT16_MIN ||
                  scene.screen_y[i] == INT16_MAX || scene.screen_y[i] == INT16_MIN;
    EXPECT_TRUE(clamped);
}

TEST(RobustnessTest, ZoomThroughTheDotToTheMirroredObject) {
    SetTorus(12, 8);
    std::vector<float> first(scene.point_x.data(), scene.point_x.data() + scene.point_x.size());
    Press("-", 10);
    EXPECT_FLOAT_EQ(scene.zoom, -7.450580596923828e-8f);
    // The dot: everything lands on the screen centre (the antialiased line
    // of coincident ends lights the pixel beside it).
    auto near_centre = [](int16_t mode, int reach) {
        const Box b = Drawn();
        if (b.right < 0) return;
        EXPECT_GE(b.left, 160 - reach) << "mode " << mode;
        EXPECT_LE(b.right, 160 + reach) << "mode " << mode;
        EXPECT_GE(b.top, 100 - reach) << "mode " << mode;
        EXPECT_LE(b.bottom, 100 + reach) << "mode " << mode;
    };
    for (const auto& a : ManyAngles(36))
        ASSERT_EQ(RenderAllModes(a[0], a[1], a[2], [&](int16_t mode) { near_centre(mode, 1); }), "");

    Press("-", 1);
    EXPECT_FLOAT_EQ(scene.zoom, -0.10000007599592209f);
    for (int i = 1; i <= scene.point_count; ++i)
        ASSERT_NEAR(scene.point_x[i], -0.1f * first[i], 1e-4f) << "point " << i;
    // A tenth of the size: at most 55 * 0.1 * sqrt(3) from the centre.
    for (const auto& a : ManyAngles(36))
        ASSERT_EQ(RenderAllModes(a[0], a[1], a[2], [&](int16_t mode) { near_centre(mode, 11); }), "");
    // Turned half a turn about the centre: the same dots as the negated
    // model, reflected through (160, 100).
    ASSERT_EQ(fuzz::RenderChecked(20, 40, 60, 1), "");
    const std::vector<uint8_t> mirrored_dots(scene.frame_buffer.data(), scene.frame_buffer.data() + kFrameBytes);
    for (int i = 1; i <= scene.point_count; ++i) {
        scene.point_x[i] = -scene.point_x[i];
        scene.point_y[i] = -scene.point_y[i];
        scene.point_z[i] = -scene.point_z[i];
    }
    ASSERT_EQ(fuzz::RenderChecked(20, 40, 60, 1), "");
    int dots = 0;
    for (int y = 1; y < kScreenHeight; ++y)
        for (int x = 1; x < kScreenWidth; ++x) {
            dots += mirrored_dots[320 * y + x] != 0;
            ASSERT_EQ(mirrored_dots[320 * y + x], scene.frame_buffer[320 * (200 - y) + (320 - x)]) << x << "," << y;
        }
    EXPECT_GT(dots, 0);
}

TEST(RobustnessTest, FullSizeMeshesInEveryMode) {
    // 4095 points on a torus, and 4095 triangles of it (half its surface).
    SetTorus(63, 65, kMaxEntries);
    ASSERT_EQ(scene.point_count, kMaxEntries);
    ASSERT_EQ(scene.poly_count, kMaxEntries);
    for (const auto& a : ManyAngles(6)) ASSERT_EQ(RenderAllModes(a[0], a[1], a[2]), "");
    Press("+", 30);  // larger than the screen
    for (const auto& a : ManyAngles(3)) ASSERT_EQ(RenderAllModes(a[0], a[1], a[2]), "");

    // 4095 long thin triangles between scattered points: spans across the
    // whole screen, many of them off its edges.
    std::vector<Point3> points;
    std::vector<std::array<int, 3>> triangles;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % 2001) - 1000;
    };
    for (int i = 0; i < kMaxEntries; ++i)
        points.push_back({next() / 10.0f, next() / 10.0f, next() / 10.0f});
    for (int t = 0; t < kMaxEntries; ++t) triangles.push_back({t, (t * 17 + 1) % kMaxEntries, (t * 31 + 7) % kMaxEntries});
    SetMesh(points, triangles);
    for (const auto& a : ManyAngles(2)) ASSERT_EQ(RenderAllModes(a[0], a[1], a[2]), "");
}

TEST(RobustnessTest, FullSizeObjectFileThroughTheReader) {
    // 63 rows of 65 points; the quads of the first rows, two triangles each.
    std::string text = "grid 4095 4095\r\n";
    for (int i = 0; i < kMaxEntries; ++i)
        text += std::to_string(i % 65 - 32) + " " + std::to_string((i * 7) % 13) + " " +
                std::to_string(i / 65 - 31) + "\r\n";
    for (int t = 0; t < kMaxEntries; ++t) {
        const int p = (t / 2) / 64 * 65 + (t / 2) % 64;
        const std::string corners = t % 2 == 0
                                        ? std::to_string(p) + " " + std::to_string(p + 1) + " " + std::to_string(p + 65)
                                        : std::to_string(p + 1) + " " + std::to_string(p + 66) + " " +
                                              std::to_string(p + 65);
        text += "1 3 " + corners + "\r\n";
    }
    EXPECT_EQ(fuzz::RunObjectInput(reinterpret_cast<const uint8_t*>(text.data()), text.size()), "");
    EXPECT_EQ(scene.point_count, kMaxEntries);
    EXPECT_EQ(scene.poly_count, kMaxEntries);
    EXPECT_EQ(scene.current_palette, 5);  // accepted, and drawn up to mode 8
}

TEST(RobustnessTest, SpinKeysHeldWrapAsInt16AndTheAnglesStayInRange) {
    SetTorus(12, 8);
    Press("Q", 40000);
    Press("w", 70000);
    Press("D", 32769);
    EXPECT_EQ(scene.spin_x, static_cast<int16_t>(40000 - 65536));
    EXPECT_EQ(scene.spin_y, static_cast<int16_t>(70000 - 65536));
    EXPECT_EQ(scene.spin_z, INT16_MAX);  // -32769 wraps to +32767

    // Through the loop itself: a mode key, then keys that do nothing, then Esc.
    for (const char* mode : {"1", "3", "5", "7", "0"}) {
        headless::Reset();
        headless::SetQuiet(true);
        headless::PushKey(mode);
        const int passes = 200;
        for (int n = 1; n < passes; ++n) headless::PushKey(n % 2 ? "z" : std::string("\0H", 2));
        headless::PushKey("\x1b");
        int ax = scene.angle_x, ay = scene.angle_y, az = scene.angle_z;
        RunLoop();
        EXPECT_EQ(headless::FramesShown(), passes + 1);
        for (int n = 0; n < passes; ++n) {
            ax = ((ax + scene.spin_x) % 360 + 360) % 360;
            ay = ((ay + scene.spin_y) % 360 + 360) % 360;
            az = ((az + scene.spin_z) % 360 + 360) % 360;
        }
        EXPECT_EQ(scene.angle_x, ax);
        EXPECT_EQ(scene.angle_y, ay);
        EXPECT_EQ(scene.angle_z, az);
    }
    for (const auto& a : ManyAngles(12)) ASSERT_EQ(RenderAllModes(a[0], a[1], a[2]), "");
}

TEST(RobustnessTest, FrameRateMarkerStaysInTheBuffer) {
    // Any int16 rate (a clock that restarts at midnight leaves the count
    // growing): a marker inside the buffer where it falls, none outside.
    SetTorus(6, 4);
    const int16_t rates[] = {0, 319, 320, 32767, -1, INT16_MIN};
    for (int16_t rate : rates) {
        headless::Reset();
        headless::SetQuiet(true);
        headless::PushKey("\x1b");
        scene.frame_rate = rate;
        RunLoop();
        ASSERT_EQ(headless::FramesShown(), 1);
        const std::vector<uint8_t>& shown = headless::Screen();
        ASSERT_EQ(shown.size(), static_cast<size_t>(kFrameBytes));
        if (rate >= 0) {
            EXPECT_EQ(shown[rate], 255) << rate;
        }
    }
}

TEST(RobustnessTest, EveryModeAtManyAngles) {
    SetTorus(16, 10);
    for (const auto& a : ManyAngles(120)) ASSERT_EQ(RenderAllModes(a[0], a[1], a[2]), "");
    // A cube whose faces are all seen edge-on at some angles.
    SetMesh({{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}},
            {{0, 1, 3}, {3, 2, 0}, {4, 6, 7}, {7, 5, 4}, {0, 4, 5}, {5, 1, 0},
             {2, 3, 7}, {7, 6, 2}, {0, 2, 6}, {6, 4, 0}, {1, 5, 7}, {7, 3, 1}});
    for (int16_t ax = 0; ax < 360; ax += 30)
        for (int16_t ay = 0; ay < 360; ay += 90)
            for (int16_t az = 0; az < 360; az += 90) ASSERT_EQ(RenderAllModes(ax, ay, az), "");
}

// Each committed seed and each regression file, through its fuzz target's
// own checks. A missing folder fails rather than replaying nothing; only the
// regression folders may be empty (they hold just a .gitkeep until a fault
// is found).
void ReplayDirectory(const std::string& relative, const std::string& target, bool may_be_empty) {
    const std::filesystem::path dir = test::SourcePath(relative + "/" + target);
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << "missing folder " << dir;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    if (!may_be_empty) {
        ASSERT_FALSE(files.empty()) << "no files in " << dir;
    }
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string fault;
        if (target == "object_reader") fault = fuzz::RunObjectInput(bytes.data(), bytes.size());
        else if (target == "gif_reader") fault = fuzz::RunGifInput(bytes.data(), bytes.size());
        else if (target == "mesh_import") fault = fuzz::RunMeshImportInput(bytes.data(), bytes.size());
        else if (target == "plain_fast") fault = fuzz::RunPlainFastInput(bytes.data(), bytes.size());
        else if (target == "recording") fault = fuzz::RunRecordingInput(bytes.data(), bytes.size());
        else fault = fuzz::RunRendererInput(bytes.data(), bytes.size());
        EXPECT_EQ(fault, "") << path;
    }
}

class ReplayTest : public testing::TestWithParam<const char*> {};

TEST_P(ReplayTest, SeedsAndRegressionsGiveDefinedResults) {
    ReplayDirectory("tests/fuzz/corpus", GetParam(), false);
    ReplayDirectory("tests/fuzz/regressions", GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Targets, ReplayTest, testing::Values("object_reader", "gif_reader", "renderer", "mesh_import",
                                                        "plain_fast", "recording"),
                         [](const testing::TestParamInfo<const char*>& target) { return std::string(target.param); });

}  // namespace
}  // namespace vx
