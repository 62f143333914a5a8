/*
 * Checks the steps that make a loaded mesh ready to draw: face normals, point normals with their
 * progress count on the console, and centring with scaling. The tests build small meshes in the
 * shared scene tables, run one step or the whole preparation, and compare the tables with values
 * worked out by hand or in long double. Point normals are summed from face normals, so the face
 * step has to run first wherever their values matter. Both the scene and the recorded console are
 * global, so a mesh is set up afresh before each run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/scene_state.h"
#include "model/mesh_preparation.h"
#include "model/object_reader.h"
#include "platform/headless.h"
#include "tests/support/test_support.h"

namespace vx {
namespace {

struct Point {
    float x, y, z;
};
// Corner numbers count from 1, as the scene's tables do: 1 names the first Point of the vector.
struct Tri {
    int a, b, c;
};

// Replaces the scene with this mesh and empties the recorded console, so a transcript read later
// holds only what ran since. The counts are stored as int16_t, which limits a mesh to 32767 points
// and as many triangles.
void SetMesh(const std::vector<Point>& points, const std::vector<Tri>& tris) {
    ResetScene();
    headless::Reset();
    scene.point_count = static_cast<int16_t>(points.size());
    scene.poly_count = static_cast<int16_t>(tris.size());
    // The counts must be set by now, since the tables are created for them.
    CreateObjectTables();
    for (size_t i = 0; i < points.size(); ++i) {
        // Row 0 of the tables stays unused; the vector's element i goes to row i + 1.
        scene.point_x[i + 1] = points[i].x;
        scene.point_y[i + 1] = points[i].y;
        scene.point_z[i + 1] = points[i].z;
    }
    for (size_t t = 0; t < tris.size(); ++t) {
        scene.poly_vertex(t + 1, 1) = static_cast<int16_t>(tris[t].a);
        scene.poly_vertex(t + 1, 2) = static_cast<int16_t>(tris[t].b);
        scene.poly_vertex(t + 1, 3) = static_cast<int16_t>(tris[t].c);
    }
}

std::vector<float> Row(const Table4<float>& table, int i) { return {table(i, 1), table(i, 2), table(i, 3)}; }

// The normal is the unit cross product (b - a) x (c - a). Triangle 2 has edges (1, 0, 0) and (0,
// 0, -1), which give (0, 1, 0); triangle 5 is triangle 1 in reverse order, so its sign turns.
// Triangles without area get zeros, not the NaN of a division by zero length.
TEST(FaceNormals, Examples) {
    SetMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {2, 0, 0}},
            {{1, 2, 3}, {1, 2, 4}, {1, 2, 5}, {1, 1, 3}, {3, 2, 1}});
    ComputeFaceNormals();
    EXPECT_EQ(Row(scene.poly_normal, 1), (std::vector<float>{0, 0, 1}));
    // Drawn with all angles 0: the depth component is >= 0.
    EXPECT_EQ(Row(scene.poly_normal, 2), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(Row(scene.poly_normal, 3), (std::vector<float>{0, 0, 0}));  // collinear
    EXPECT_EQ(Row(scene.poly_normal, 4), (std::vector<float>{0, 0, 0}));  // a point named twice
    EXPECT_EQ(Row(scene.poly_normal, 5), (std::vector<float>{0, 0, -1}));
    EXPECT_EQ(scene.poly_normal(1, 0), 0.0f);
}

TEST(FaceNormals, ExtendedLengthThenFloat32) {
    SetMesh({{0, 0, 0}, {3, 0, 0}, {0, 0.1f, 7}}, {{1, 2, 3}});
    ComputeFaceNormals();
    // n = (0, -21, 3 * 0.1f), its length taken in extended.
    const long double ny = -3.0L * 7.0L, nz = 3.0L * static_cast<long double>(0.1f);
    // Rounding to float32 happens once, after the division; a length rounded earlier could change
    // the last bit of the result.
    const long double len = std::sqrt(ny * ny + nz * nz);
    EXPECT_EQ(scene.poly_normal(1, 1), 0.0f);
    EXPECT_EQ(scene.poly_normal(1, 2), static_cast<float>(ny / len));
    EXPECT_EQ(scene.poly_normal(1, 3), static_cast<float>(nz / len));
}

TEST(VertexNormals, SharedPointAndUnwrittenOnes) {
    // Point 1 is shared by a triangle with normal (0, 0, 1) and one with
    // (1, 0, 0); point 6 is named by no triangle; point 7 only by a
    // degenerate one.
    SetMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 5, 0}, {9, 9, 9}, {4, 4, 4}},
            {{1, 2, 3}, {1, 5, 4}, {7, 7, 7}});
    ComputeFaceNormals();
    EXPECT_EQ(Row(scene.poly_normal, 2), (std::vector<float>{1, 0, 0}));
    ComputeVertexNormals();
    // The faces count alike whatever their size: the second triangle's raw cross product is (5, 0,
    // 0), but its unit normal is what is added, so the sum is (1, 0, 1) and each part 1 / sqrt(2).
    const float h = static_cast<float>(1.0L / std::sqrt(2.0L));
    EXPECT_EQ(h, 0.70710677f);
    EXPECT_EQ(Row(scene.point_normal, 1), (std::vector<float>{h, 0, h}));
    EXPECT_EQ(Row(scene.point_normal, 2), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(Row(scene.point_normal, 6), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(Row(scene.point_normal, 7), (std::vector<float>{0, 0, 0}));
}

// Two faces back to back sum to (0, 0, 0) at their points, and a sum without length must stay
// zero, not be divided by it.
TEST(VertexNormals, OpposedFacesCancel) {
    SetMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}, {3, 2, 1}});
    ComputeFaceNormals();
    ComputeVertexNormals();
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(Row(scene.point_normal, i), (std::vector<float>{0, 0, 0}));
}

// The one-pass sums and the plain per-point scan must agree bit for bit,
// and show the same progress.
TEST(VertexNormals, OnePassMatchesThePlainScan) {
    // A fixed seed, so that a failing mesh number can be met again on the next run.
    std::mt19937 rng(7);
    std::vector<std::pair<std::vector<Point>, std::vector<Tri>>> meshes;
    for (int m = 0; m < 6; ++m) {
        const int points = 3 + static_cast<int>(rng() % 300);
        const int tris = 1 + static_cast<int>(rng() % 900);
        std::uniform_real_distribution<float> coord(-50, 50);
        std::vector<Point> p;
        for (int i = 0; i < points; ++i) {
            // Some points on a coarse lattice, so that coincident corners occur.
            if (m % 2 == 0 && i % 3 == 0) p.push_back({float(rng() % 3), float(rng() % 3), float(rng() % 3)});
            else p.push_back({coord(rng), coord(rng), coord(rng)});
        }
        std::vector<Tri> t;
        for (int k = 0; k < tris; ++k) {
            // A small pool of points makes points named twice and shared corners common.
            const int pool = (m < 3) ? 5 : points;
            t.push_back({1 + int(rng() % pool), 1 + int(rng() % pool), 1 + int(rng() % points)});
        }
        meshes.push_back({p, t});
    }
    for (const char* asset : {"assets/torus.plg", "assets/cube.plg"}) {
        const std::string path = test::SourcePath(asset);
        ResetScene();
        // The scan comes first because it leaves the counts that size the tables and that the read
        // is given.
        ScanObject(path);
        CreateObjectTables();
        ReadObject(path, scene.point_count, scene.poly_count);
        std::vector<Point> p;
        std::vector<Tri> t;
        for (int i = 1; i <= scene.point_count; ++i) p.push_back({scene.point_x[i], scene.point_y[i], scene.point_z[i]});
        for (int k = 1; k <= scene.poly_count; ++k)
            t.push_back({scene.poly_vertex(k, 1), scene.poly_vertex(k, 2), scene.poly_vertex(k, 3)});
        meshes.push_back({p, t});
    }
    for (size_t m = 0; m < meshes.size(); ++m) {
        SetMesh(meshes[m].first, meshes[m].second);
        ComputeFaceNormals();
        ComputeVertexNormalsByScan();
        // Copied, since the next SetMesh resets the scene. Four floats a row, and one row more
        // than there are points for the unused row 0.
        const std::vector<float> plain(scene.point_normal.data(),
                                       scene.point_normal.data() + 4 * (scene.point_count + 1));
        const std::string plain_transcript = headless::Transcript();

        SetMesh(meshes[m].first, meshes[m].second);
        ComputeFaceNormals();
        ComputeVertexNormals();
        // Bytes are compared, not values: == would let -0 pass for +0 and would fail on equal
        // NaNs.
        EXPECT_EQ(std::memcmp(plain.data(), scene.point_normal.data(), plain.size() * sizeof(float)), 0)
            << "mesh " << m;
        EXPECT_EQ(headless::Transcript(), plain_transcript) << "mesh " << m;
        // Guards against a match of two tables that are both all zeros.
        int written = 0;
        for (int i = 1; i <= scene.point_count; ++i) written += scene.point_normal(i, 1) != 0.0f;
        EXPECT_GT(written, 0) << "mesh " << m;
    }
}

// A zigzag, y going 0, 1, 0, 1, so that the first three points are not in line and their triangle
// has a normal.
std::vector<Point> Line(int n) {
    std::vector<Point> p;
    for (int i = 0; i < n; ++i) p.push_back({float(i), float(i % 2), 1});
    return p;
}

TEST(ProgressCount, ConsoleSteps) {
    SetMesh(Line(800), {{1, 2, 3}});
    PrepareMesh();
    const std::string& out = headless::Transcript();
    // With start position 0, rfind can match only at the beginning, so this is a prefix test.
    ASSERT_EQ(out.rfind("Computing normals of the points...\n% done\n 0 \n", 0), 0u) << out.substr(0, 80);
    const std::string tail = " 99 \n 100 \ncentering and normalizing the object...\n";
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    const auto& moves = headless::CursorMoves();
    // One move places "% done" at column 55, then one per point returns to column 50 to overwrite
    // the number. A step of 100 / 800 = 0.125 is exact in float32, so the sum ends at exactly 100.
    ASSERT_EQ(moves.size(), 801u);
    EXPECT_EQ(moves[0].row, 18);
    EXPECT_EQ(moves[0].column, 55);
    for (size_t k = 1; k < moves.size(); ++k) {
        EXPECT_EQ(moves[k].row, 18);
        EXPECT_EQ(moves[k].column, 50);
    }
    EXPECT_EQ(headless::ScreenRow(18), std::string(49, ' ') + " 100 % done");
    EXPECT_EQ(headless::ScreenRow(19), "centering and normalizing the object...");

    // 6 points: the float32 sum of the steps ends just below 100.
    SetMesh(Line(6), {{1, 2, 3}});
    ComputeVertexNormals();
    EXPECT_EQ(headless::Transcript(), "% done\n 16 \n 33 \n 50 \n 66 \n 83 \n 99 \n");
    // " 99 " is one character shorter than " 100 " and leaves column 54 blank, hence the two
    // spaces.
    EXPECT_EQ(headless::ScreenRow(18), std::string(49, ' ') + " 99  % done");
}

TEST(Centring, Examples) {
    // Centred on the origin, largest coordinate 10: scaled by 6.
    SetMesh({{-10, 5, -3}, {10, -5, 3}, {2, 1, 0}}, {{1, 2, 3}});
    CentreAndNormalise();
    EXPECT_EQ(scene.point_x[1], -60.0f);
    EXPECT_EQ(scene.point_y[2], -30.0f);
    EXPECT_EQ(scene.point_z[1], -18.0f);
    EXPECT_EQ(scene.point_x[3], 12.0f);

    // x from 100 to 200, y and z from 0 to 50: centre (150, 25, 25), s = 60 / 200.
    SetMesh({{100, 0, 50}, {200, 50, 0}, {125, 10, 20}}, {{1, 2, 3}});
    CentreAndNormalise();
    // The divisor is the largest maximum before the move, 200, not the extent after it: x = 100
    // becomes (100 - 150) * 0.3 = -15.
    const long double s = 60.0L / 200.0L;
    EXPECT_EQ(scene.point_x[1], static_cast<float>(-50.0L * s));
    EXPECT_EQ(scene.point_x[1], -15.0f);
    EXPECT_EQ(scene.point_x[2], 15.0f);
    EXPECT_EQ(scene.point_y[1], -7.5f);
    EXPECT_EQ(scene.point_z[3], static_cast<float>(-5.0L * s));
    EXPECT_EQ(scene.point_y[3], static_cast<float>(-15.0L * s));

    // Largest maximum exactly 0: only moved.
    SetMesh({{-4, -1, 0}, {0, -3, -2}, {-1, -2, -1}}, {{1, 2, 3}});
    // A scale of 60 / 0 has no value, so the points are just shifted by the centre (-2, -2, -1).
    CentreAndNormalise();
    EXPECT_EQ(scene.point_x[1], -2.0f);
    EXPECT_EQ(scene.point_y[1], 1.0f);
    EXPECT_EQ(scene.point_z[2], -1.0f);

    // Largest maximum negative: scaled by 60 / |m|, not mirrored.
    SetMesh({{-10, -6, -4}, {-2, -3, -5}, {-3, -4, -4.5f}}, {{1, 2, 3}});
    CentreAndNormalise();
    // The maxima are -2, -3 and -4, so m = -2 and the scale is 30; with the centre of x at -6, -10
    // becomes -4 * 30 = -120.
    EXPECT_EQ(scene.point_x[1], -120.0f);
    EXPECT_EQ(scene.point_x[2], 120.0f);
    EXPECT_EQ(scene.point_y[2], 45.0f);
    EXPECT_EQ(scene.point_z[2], -15.0f);
    // Row 0 must be left out of the loop: moved and scaled like the others it would hold (0 + 6) *
    // 30 = 180.
    EXPECT_EQ(scene.point_x[0], 0.0f);
}

TEST(Centring, CentreIsFloat32) {
    // (min + max) / 2 rounds to float32 before it is subtracted.
    const float lo = 1.0f, hi = std::nextafter(1.0f, 2.0f);
    // The exact middle, 1 + 2^-24, lies halfway between two floats and rounds to the even one, 1.
    // So the first point lands on 0 and the second takes the whole difference, where an unrounded
    // centre would put them at equal distances either side.
    SetMesh({{lo, 0, 0}, {hi, 0, 0}, {lo, 0, 0}}, {{1, 2, 3}});
    CentreAndNormalise();
    const float c = static_cast<float>((static_cast<long double>(lo) + hi) / 2);
    const long double s = 60.0L / hi;
    EXPECT_EQ(scene.point_x[1], static_cast<float>((static_cast<long double>(lo) - c) * s));
    EXPECT_EQ(scene.point_x[2], static_cast<float>((static_cast<long double>(hi) - c) * s));
}

// A move and an equal positive scale on all axes keep directions, so normals taken before centring
// still hold after it. Here the centre is 0.5 and the largest maximum 1, so x = 1 becomes 0.5 * 60
// = 30.
TEST(PrepareMesh, NormalsAreNotRecomputedAfterCentring) {
    SetMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}});
    PrepareMesh();
    EXPECT_EQ(Row(scene.poly_normal, 1), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(Row(scene.point_normal, 2), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(scene.point_x[2], 30.0f);
    EXPECT_EQ(scene.point_x[1], -30.0f);
}

}  // namespace
}  // namespace vx
