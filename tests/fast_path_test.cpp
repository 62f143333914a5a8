// The fast renderer against the plain one: the same frame bytes, DAC bytes
// and per-point tables, over many meshes, angles and every way of drawing,
// and the exactness shortcuts at the values where they must fall back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/mesh_install.h"
#include "model/object_reader.h"
#include "platform/dac.h"
#include "platform/headless.h"
#include "render/depth_sort.h"
#include "render/frame_workers.h"
#include "render/render_path.h"
#if VELTRIX_FAST_PATH
#include "render/fast/depth_sort.h"
#include "render/fast/entry_sort.h"
#include "render/fast/exact.h"
#include "render/fast/modes/modes.h"
#include "render/fast/scan_rows.h"
#endif
#include "core/scene_state.h"
#include "display/palettes.h"
#include "render/line_drawing.h"
#include "render/modes/filled_triangles.h"
#include "render/render_frame.h"
#include "render/triangle_scan.h"
#include "shell/interactive_loop.h"
#include "shell/startup_dialogue.h"
#include "tests/support/test_support.h"
#include "tools/support/knot_mesh.h"

namespace vx {
namespace {

// On every build: the fast path where the build has it, else the plain one,
// whatever is asked for.
TEST(EveryBuild, RenderPathIsOneTheBuildHas) {
    const RenderPath best = kHaveFastPath ? RenderPath::kFast : RenderPath::kPlain;
    EXPECT_EQ(CurrentRenderPath(), best);
    SetRenderPath(RenderPath::kPlain);
    EXPECT_EQ(CurrentRenderPath(), RenderPath::kPlain);
    SetRenderPath(RenderPath::kFast);
    EXPECT_EQ(CurrentRenderPath(), best);
}

// The table both paths turn with, whole: where sinl is not the x87 one it is
// made another way and must still be these bytes (the x87 build's).
TEST(EveryBuild, SineTableIsTheX87One) {
    ResetScene();
    CreateSineTable();
    FillSineTable();
    EXPECT_EQ(test::HashBytes(scene.sin_table.data(), sizeof(float) * kSineEntries), "860104a87f76ee4e");
}

// Extended precision is the x87 format on every build (software where long
// double is binary128): 64 significand bits, ties to even. A 113-bit long
// double would round each of these otherwise.
TEST(EveryBuild, ExtendedRoundsAtSixtyFourBits) {
    const ext one = 1.0L, half_ulp = static_cast<ext>(std::ldexp(1.0, -64));
    EXPECT_TRUE(one + half_ulp == one);                      // a tie, to even
    EXPECT_TRUE(one + half_ulp + half_ulp == one);           // each sum rounded
    EXPECT_FALSE(one + (half_ulp + half_ulp) == one);        // 2^-63 is one ulp
    const ext near_one = one + static_cast<ext>(std::ldexp(1.0, -32));
    const ext square = near_one * near_one;                  // 1 + 2^-31 + 2^-64 exactly
    EXPECT_TRUE(square == one + static_cast<ext>(std::ldexp(1.0, -31)));
}

// A coordinate just above the midpoint of two float32 values: x87's 64 bits
// round it onto the midpoint, and the float32 store then goes to even
// (1.0); one rounding at 113 bits would give the float above.
TEST(EveryBuild, CoordinateRoundsTwiceAsOnX87) {
    EXPECT_EQ(StoreF32(ReadNumber("1.0000000596046447753906250001")), 1.0f);
    EXPECT_EQ(StoreF32(ReadNumber("1.0000000596046447755")), std::nextafter(1.0f, 2.0f));  // past half an ulp
}

#if VELTRIX_FAST_PATH
struct PathGuard {
    ~PathGuard() {
        SetRenderPath(RenderPath::kFast);
        SetFrameThreads(0);
        SetSharedWork(kDefaultSharedWork);
    }
};

// The fast path on one thread, then shared among 2, 3 and 15 threads with
// every pass shared however little it holds: the same bytes each time.
constexpr int kThreadCounts[] = {1, 2, 3, 15};

void Load(const std::string& object_path) {
    headless::Reset();
    headless::SetQuiet(true);
    ResetScene();
    RunStartup(object_path, test::SourcePath("assets/env09.gif"));
}

void LoadAsset(const std::string& name) { Load(test::SourcePath("assets/" + name)); }

// A mesh file from points and triangles (vertex numbers from 0).
std::string MeshFile(const std::string& name, const std::vector<std::array<float, 3>>& points,
                     const std::vector<std::array<int, 3>>& triangles) {
    std::string text = name + " " + std::to_string(points.size()) + " " + std::to_string(triangles.size()) + "\r\n";
    char line[128];
    for (const auto& p : points) {
        std::snprintf(line, sizeof line, "%.9g %.9g %.9g\r\n", p[0], p[1], p[2]);
        text += line;
    }
    for (const auto& t : triangles) {
        std::snprintf(line, sizeof line, "1 3 %d %d %d\r\n", t[0], t[1], t[2]);
        text += line;
    }
    return test::WriteTempFile(name + ".plg", text);
}

// What a frame leaves behind that the next frame or the screen can see.
struct FrameResult {
    std::vector<uint8_t> frame, dac;
    std::vector<int16_t> screen_x, screen_y, screen_z;
    std::vector<int32_t> poly_order;
    std::vector<float> point_uv, poly_depth;
};

template <class T>
std::vector<T> Copy(const T* data, size_t n) {
    return std::vector<T>(data, data + n);
}

int16_t centre_x = 160, centre_y = 100;
int detail = 1;  // the frame's detail K of the case being run

FrameResult RenderWith(RenderPath path, const Scene& start, int x, int y, int z) {
    scene = start;
    if (scene.frame.detail != detail) SetDetail(detail);
    SetRenderPath(path);
    DacReset();
    std::memset(scene.frame_buffer.data(), 0, static_cast<size_t>(scene.frame.bytes));
    RenderFrame(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z), centre_x, centre_y,
                scene.render_mode);
    const Scene& s = scene;
    const size_t points = static_cast<size_t>(s.point_count) + 1, polys = static_cast<size_t>(s.poly_count) + 1;
    return {Copy(s.frame_buffer.data(), static_cast<size_t>(s.frame.bytes)), Copy(DacEntries(), 768),
            Copy(s.screen_x.data(), points), Copy(s.screen_y.data(), points),
            Copy(s.screen_z.data(), points), Copy(s.poly_order.data(), polys),
            Copy(s.point_uv.data(), 4 * points), Copy(s.poly_depth.data(), polys)};
}

int Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

// Renders the loaded scene at each angle in every way of drawing through
// both paths and demands the same
// results. current_palette is 0 before each frame, so both load the palette
// and the DAC is compared too.
void ExpectSamePaths(const std::string& what, const std::vector<std::array<int, 3>>& angles,
                     const std::string& ways = "1234567890") {
    PathGuard guard;
    for (char key : ways) {
        ApplyKey(std::string(1, key));
        scene.current_palette = 0;
        const Scene start = scene;
        for (const auto& a : angles) {
            const FrameResult plain = RenderWith(RenderPath::kPlain, start, a[0], a[1], a[2]);
            for (const int threads : kThreadCounts) {
                SetFrameThreads(threads);
                SetSharedWork(threads == 1 ? kDefaultSharedWork : 0);
                const FrameResult fast = RenderWith(RenderPath::kFast, start, a[0], a[1], a[2]);
                const std::string where = what + " key " + key + " at " + std::to_string(a[0]) + "," +
                                          std::to_string(a[1]) + "," + std::to_string(a[2]) + ", " +
                                          std::to_string(threads) + " threads";
                EXPECT_EQ(Differences(plain.frame, fast.frame), 0) << where;
                EXPECT_EQ(plain.dac, fast.dac) << where;
                EXPECT_EQ(plain.screen_x, fast.screen_x) << where;
                EXPECT_EQ(plain.screen_y, fast.screen_y) << where;
                EXPECT_EQ(plain.screen_z, fast.screen_z) << where;
                EXPECT_EQ(plain.poly_order, fast.poly_order) << where;
                EXPECT_EQ(0, std::memcmp(plain.point_uv.data(), fast.point_uv.data(), plain.point_uv.size() * 4))
                    << where;
                EXPECT_EQ(0, std::memcmp(plain.poly_depth.data(), fast.poly_depth.data(), plain.poly_depth.size() * 4))
                    << where;
                if (::testing::Test::HasFailure()) return;
            }
        }
        scene = start;
    }
}

// count angles at detail 1, fewer at larger details (a frame of K^2 times
// the pixels costs the plain path as much).
std::vector<std::array<int, 3>> Angles(int count, unsigned seed) {
    count = std::max(2, count / detail);
    std::vector<std::array<int, 3>> a = {{0, 0, 0}, {90, 0, 0}, {0, 90, 0}, {0, 0, 90}, {180, 270, 45}};
    if (static_cast<int>(a.size()) > count) a.resize(static_cast<size_t>(count));
    std::mt19937 rng(seed);
    while (static_cast<int>(a.size()) < count)
        a.push_back({static_cast<int>(rng() % 360), static_cast<int>(rng() % 360), static_cast<int>(rng() % 360)});
    return a;
}

// Every case at details 1, 2, 5 and 12: the fast path gives the plain
// path's bytes at every size of frame. Under an emulator (make test-arm64)
// not at 12: the plain path's extended arithmetic is software there, and
// qemu takes minutes over one 3840 x 2400 frame of large triangles; 5
// already takes every rule that differs from detail 1.
#ifdef VELTRIX_UNDER_EMULATOR
constexpr int kDetails[] = {1, 2, 5};
#else
constexpr int kDetails[] = {1, 2, 5, 12};
#endif
class FastPath : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { detail = GetParam(); }
    void TearDown() override { detail = 1; }
};
INSTANTIATE_TEST_SUITE_P(Detail, FastPath, ::testing::ValuesIn(kDetails),
                         [](const ::testing::TestParamInfo<int>& detail_k) { return "K" + std::to_string(detail_k.param); });

TEST_P(FastPath, AssetsInEveryWayOfDrawing) {
    LoadAsset("torus.plg");
    ExpectSamePaths("torus", Angles(24, 1));
    LoadAsset("cube.plg");
    ExpectSamePaths("cube", Angles(24, 2));
    LoadAsset("dense.plg");
    ExpectSamePaths("dense", Angles(8, 3));
}

// RenderClearedFrame over a frame full of another colour: the plain clear
// and frame, on both paths; and RenderFrame itself does not clear.
TEST_P(FastPath, ClearedFrameIsTheClearThenTheFrame) {
    PathGuard guard;
    for (const char* asset : {"torus.plg", "cube.plg"}) {
        LoadAsset(asset);
        for (char key : std::string("1234567890")) {
            ApplyKey(std::string(1, key));
            const Scene start = scene;
            const FrameResult plain = RenderWith(RenderPath::kPlain, start, 30, 40, 50);
            for (const RenderPath path : {RenderPath::kPlain, RenderPath::kFast}) {
                {
                    scene = start;
                    SetRenderPath(path);
                    const std::string where =
                        std::string(asset) + " key " + key + (path == RenderPath::kFast ? ", fast" : ", plain");
                    if (scene.frame.detail != detail) SetDetail(detail);
                    const size_t bytes = static_cast<size_t>(scene.frame.bytes);
                    std::memset(scene.frame_buffer.data(), 0x5A, bytes);
                    RenderClearedFrame(30, 40, 50, 160, 100, scene.render_mode);
                    EXPECT_EQ(Differences(plain.frame, Copy(scene.frame_buffer.data(), bytes)), 0) << where;
                    std::memset(scene.frame_buffer.data(), 0x5A, bytes);
                    RenderFrame(30, 40, 50, 160, 100, scene.render_mode);
                    EXPECT_EQ(scene.frame_buffer[0], 0x5A) << where << ": cleared again";
                }
            }
        }
    }
}

TEST_P(FastPath, ZoomedFarIn) {
    LoadAsset("torus.plg");
    for (int k = 0; k < 12; ++k) ApplyKey("+");
    ExpectSamePaths("torus zoom 12", Angles(8, 4));
    for (int k = 0; k < 300; ++k) ApplyKey("+");
    ExpectSamePaths("torus zoom 312", Angles(8, 5));
    LoadAsset("cube.plg");
    for (int k = 0; k < 3000; ++k) ApplyKey("+");
    ExpectSamePaths("cube zoom 3000", Angles(8, 6));
}

// More triangles than the 16-bit tagged sort serves: the wide list, its
// branch-free partition and the prefetching scan.
TEST_P(FastPath, LargeImportedMesh) {
    LoadAsset("cube.plg");
    InstallMesh(KnotMesh(4000, 10));
    ASSERT_EQ(scene.poly_count, 80000);
    ExpectSamePaths("knot", Angles(3, 11));
    // Zoomed in, the depth sums span too much for packed words.
    for (int k = 0; k < 600; ++k) ApplyKey("+");
    ExpectSamePaths("knot zoom 600", Angles(2, 12), "4690");
}

TEST_P(FastPath, ZoomedOut) {
    LoadAsset("torus.plg");
    for (int k = 0; k < 9; ++k) ApplyKey("-");
    ExpectSamePaths("torus zoom -9", Angles(8, 7));
}

// A flat grid facing the viewer: every triangle has the same depth key at
// angles 0, so the tie order of the sort decides the picture.
TEST_P(FastPath, EqualDepthKeys) {
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<int, 3>> triangles;
    const int side = 12;
    for (int j = 0; j <= side; ++j)
        for (int i = 0; i <= side; ++i) points.push_back({i * 5.0f - 30.0f, 0.0f, j * 5.0f - 30.0f});
    std::mt19937 rng(8);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            const int p = j * (side + 1) + i;
            // Overlapping pairs in shuffled colours of shade: each cell twice.
            triangles.push_back({p, p + side + 1, p + 1});
            triangles.push_back({p + 1, p + side + 1, p + side + 2});
            if (rng() % 2) triangles.push_back({p, p + side + 2, p + 1});
        }
    Load(MeshFile("grid", points, triangles));
    ExpectSamePaths("grid", {{0, 0, 0}, {0, 0, 90}, {0, 0, 180}, {0, 0, 270}, {1, 0, 0}, {0, 0, 45}});
}

// Points placed so that screen positions come out exactly halfway between
// two integers at angles 0 (ties to even) and just beside that.
TEST_P(FastPath, HalfPixelTies) {
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<int, 3>> triangles;
    for (int k = 0; k < 40; ++k) {
        const float x = -50.0f + 2.5f * k, z = -40.0f + 2.0f * k;
        points.push_back({x, 0.0f, z});
        points.push_back({x + 7.5f, 0.0f, z + 0.5f});
        points.push_back({x + 0.5f, 0.0f, z + 9.5f});
        triangles.push_back({3 * k, 3 * k + 2, 3 * k + 1});
    }
    Load(MeshFile("ties", points, triangles));
    // Exact halves after loading's scaling: set the points directly.
    std::mt19937 rng(9);
    for (int i = 1; i <= scene.point_count; ++i) {
        scene.point_x[i] = static_cast<float>(static_cast<int>(rng() % 200) - 100) + 0.5f;
        scene.point_y[i] = static_cast<float>(static_cast<int>(rng() % 200) - 100) + 0.5f;
        scene.point_z[i] = static_cast<float>(static_cast<int>(rng() % 180) - 90) + 0.5f;
        if (i % 3 == 0) scene.point_z[i] = std::nextafter(scene.point_z[i], 1000.0f);
    }
    ExpectSamePaths("ties", {{0, 0, 0}, {0, 0, 180}, {180, 0, 0}, {0, 180, 0}, {90, 90, 90}});
}

// Slivers, repeated points, collinear corners, one-row and one-column
// triangles, triangles off the screen edges.
TEST_P(FastPath, TinyAndDegenerateTriangles) {
    std::vector<std::array<float, 3>> points = {
        {0, 0, 0},   {0.2f, 0, 0},  {0, 0, 0.2f},  {10, 0, 0},  {20, 0, 0},    {30, 0, 0},   {0, 0, 60},
        {60, 0, 60}, {-60, 0, -60}, {59, 0, -60},  {0, 0, 0.4f}, {0.4f, 0, 0.4f}, {60, 0, -1}, {-60, 0, 1},
        {1, 0, 60},  {-1, 0, -60}, {33, 10, 17}, {-45, -20, 8}};
    std::vector<std::array<int, 3>> triangles = {
        {0, 2, 1},  {0, 1, 2},   {3, 4, 5},    {0, 0, 0},   {0, 6, 7},   {8, 9, 6},   {10, 11, 0},
        {12, 13, 0}, {14, 15, 0}, {16, 17, 0}, {0, 16, 17}, {2, 11, 10}, {6, 14, 7}, {9, 12, 8}};
    Load(MeshFile("slivers", points, triangles));
    ExpectSamePaths("slivers", Angles(40, 10));
}

TEST_P(FastPath, RandomMeshes) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coordinate(-70.0f, 70.0f);
    for (int mesh = 0; mesh < 3; ++mesh) {
        std::vector<std::array<float, 3>> points(30 + 40 * mesh);
        for (auto& p : points) p = {coordinate(rng), coordinate(rng), coordinate(rng)};
        std::vector<std::array<int, 3>> triangles(60 + 90 * mesh);
        const int n = static_cast<int>(points.size());
        for (auto& t : triangles)
            t = {static_cast<int>(rng() % n), static_cast<int>(rng() % n), static_cast<int>(rng() % n)};
        Load(MeshFile("random" + std::to_string(mesh), points, triangles));
        ExpectSamePaths("random mesh " + std::to_string(mesh), Angles(6, 12 + mesh));
    }
}

// --ambient: the lit modes floored from the darkest shade to the
// brightest, on meshes whose faces turn every way (random ones give long
// dark Gouraud spans).
TEST_P(FastPath, AmbientFloors) {
    for (const int level : {1, 12, kMostShadingLevel}) {
        const std::string floor = ", ambient " + std::to_string(level);
        LoadAsset("torus.plg");
        scene.ambient_floor = ShadingEntryOfLevel(level);
        ExpectSamePaths("torus" + floor, Angles(8, 30 + level), "456");
        LoadAsset("cube.plg");
        scene.ambient_floor = ShadingEntryOfLevel(level);
        ExpectSamePaths("cube" + floor, Angles(8, 31 + level), "456");
    }
    std::mt19937 rng(40);
    std::uniform_real_distribution<float> coordinate(-70.0f, 70.0f);
    std::vector<std::array<float, 3>> points(60);
    for (auto& p : points) p = {coordinate(rng), coordinate(rng), coordinate(rng)};
    std::vector<std::array<int, 3>> triangles(150);
    for (auto& t : triangles) t = {static_cast<int>(rng() % 60), static_cast<int>(rng() % 60), static_cast<int>(rng() % 60)};
    Load(MeshFile("random-ambient", points, triangles));
    scene.ambient_floor = ShadingEntryOfLevel(20);
    ExpectSamePaths("random mesh, ambient 20", Angles(8, 41), "456");
}

// Other screen centres than the viewer's own, down to the int16 limits.
TEST_P(FastPath, OtherCentres) {
    LoadAsset("torus.plg");
    const int16_t centres[][2] = {{0, 0}, {319, 199}, {-200, 50}, {32767, -32768}, {170, 130}};
    for (const auto& c : centres) {
        centre_x = c[0];
        centre_y = c[1];
        ExpectSamePaths("centre " + std::to_string(c[0]) + "," + std::to_string(c[1]), Angles(3, 21));
    }
    centre_x = 160;
    centre_y = 100;
}

// The map coordinates reach outside the map: texture mapping of a large
// object, and a map smaller than 65 x 65.
TEST_P(FastPath, MapCoordinatesOutsideTheMap) {
    LoadAsset("cube.plg");
    for (int k = 0; k < 20; ++k) ApplyKey("+");
    ExpectSamePaths("cube zoom 20", Angles(12, 16), "90");
    LoadAsset("torus.plg");
    for (int i = 1; i <= scene.point_count; ++i) {
        scene.point_x[i] *= 2.5f;
        scene.point_z[i] = -scene.point_z[i] * 3.0f;
    }
    ExpectSamePaths("torus stretched", Angles(12, 17), "90");
}

// ---- The scan conversion ----

// The number of a triangle, from its corners: a pixel painted with it plus
// its place in the span shows any triangle, row or pixel that a scan gets
// wrong; a triangle of no width paints the number of the last one with a
// width, which shows a value carried wrongly from triangle to triangle.
uint8_t NumberOf(const TriangleSetup& t) { return static_cast<uint8_t>(t.a * 7 + t.b * 13 + t.c * 29); }

struct PlainNumbers {
    static constexpr ScanRules kRules{.draw_bottom_row = true, .paint_empty_span = false, .draw_zero_width = true};
    uint8_t& carried;
    uint8_t number = 0, at = 0;
    void BeginTriangle(const TriangleSetup& t) {
        if (t.mid_width != 0.0f) carried = NumberOf(t);
        number = t.mid_width != 0.0f ? carried : static_cast<uint8_t>(carried ^ 0x80);
    }
    void StartLeftEdge(int, int, int) {}
    void StepLeftEdge() {}
    void BeginSpan() { at = number; }
    bool PixelValue(uint8_t& value) {
        value = at;
        return true;
    }
    void NextPixel() { ++at; }
};

struct FastNumbers {
    static constexpr ScanRules kRules = PlainNumbers::kRules;
    static constexpr bool kClipFree = true;
    static constexpr bool kOneLoop = false;
    struct Extra {
        uint8_t number;
    };
    uint8_t* frame;
    uint8_t carried = 0, number = 0;
    fast::Band band{};
    static constexpr bool kPassesValues = true;
    void PrepareBlock(fast::SetUpBlock&) {}
    void Prepare(int32_t, const TriangleSetup& t, bool, Extra& x) {
        if (t.mid_width != 0.0f) carried = NumberOf(t);
        x.number = t.mid_width != 0.0f ? carried : static_cast<uint8_t>(carried ^ 0x80);
    }
    void Start(const Extra& x) { number = x.number; }
    void RestartLeftEdge(const Extra&) {}
    void AdvanceLeftEdge() {}
    template <fast::Clip kClip>
    void Span(uint32_t s, uint32_t e) {
        for (uint32_t at = band.Start<kClip>(s); at < band.End<kClip>(e); ++at)
            frame[at] = static_cast<uint8_t>(number + (at - s));
    }
    void Finish() {}
};
static_assert(fast::ScanMode<FastNumbers>);

void PaintNumbersBand(int visible_count, FastNumbers& mode) { fast::ScanSortedBand<true>(visible_count, mode); }

// Triangles of every kind: small and large ones, ones of no width (C on
// AB), corners on column 0 (an edge just left of it writes the last byte
// of the row above), corners far beyond the sides (spans that wrap over
// several rows) and rows that reject the triangle.
TEST(FastPathScan, SortedTrianglesGiveThePlainSpans) {
    std::mt19937 rng(31);
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    for (int round = 0; round < 6; ++round) {
        const int n = 50 + 400 * (round % 3);
        ResetScene();
        scene.point_count = static_cast<int16_t>(3 * n);
        scene.poly_count = static_cast<int16_t>(n);
        CreateObjectTables();
        for (int p = 1; p <= n; ++p) {
            int x[3], y[3];
            const int kind = pick(0, 9);
            for (int c = 0; c < 3; ++c) {
                x[c] = kind == 0 ? pick(-1500, 1800) : kind == 1 ? pick(0, 3) : pick(0, 319);
                y[c] = kind < 4 ? pick(kind == 3 ? -5 : 1, kind == 3 ? 205 : 198) : std::clamp(y[0] + pick(-12, 12), 1, 198);
                if (c == 0) y[0] = pick(1, 198);
            }
            if (kind == 2) {  // C halfway along AB
                y[1] = std::min(198, y[0] + 2 * pick(1, 90));
                x[1] = x[0] + 2 * pick(-60, 60);
                x[2] = (x[0] + x[1]) / 2;
                y[2] = (y[0] + y[1]) / 2;
            }
            for (int c = 0; c < 3; ++c) {
                const int point = 3 * (p - 1) + c + 1;
                scene.screen_x[point] = static_cast<int16_t>(x[c]);
                scene.screen_y[point] = static_cast<int16_t>(y[c]);
                scene.poly_vertex(p, c + 1) = static_cast<int16_t>(point);
            }
            scene.poly_order[p] = static_cast<int16_t>(p);
        }
        uint8_t carried = 0;
        PlainNumbers plain{carried};
        for (int k = n; k >= 1; --k) ScanTriangle(scene.poly_order[k], plain);
        const std::vector<uint8_t> expected = Copy(scene.frame_buffer.data(), kFrameBytes);
        PathGuard guard;
        for (const int threads : kThreadCounts) {
            SetFrameThreads(threads);
            SetSharedWork(threads == 1 ? kDefaultSharedWork : 0);
            std::vector<uint8_t> drawn(kFrameBytes, 0);
            FastNumbers mode{drawn.data()};
            fast::ScanSorted(n, mode, PaintNumbersBand);
            EXPECT_EQ(Differences(expected, drawn), 0) << "round " << round << ", " << threads << " threads";
        }
    }
}

// The sort of the fast path: the plain list and sort, for lists of many
// distinct keys (the dense mesh) and of a few (a flat grid seen from its
// side, and at a slant).
TEST(FastPathScan, ListAndSortIsThePlainOne) {
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<int, 3>> triangles;
    const int side = 30;
    for (int j = 0; j <= side; ++j)
        for (int i = 0; i <= side; ++i) points.push_back({i * 2.0f - 30.0f, 0.0f, j * 2.0f - 30.0f});
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            const int p = j * (side + 1) + i;
            triangles.push_back({p, p + side + 1, p + 1});
            triangles.push_back({p + 1, p + side + 1, p + side + 2});
        }
    const std::string grid = MeshFile("sort-grid", points, triangles);
    for (const std::string& mesh : {test::SourcePath("assets/dense.plg"), grid}) {
        Load(mesh);
        ApplyKey("4");
        for (const auto& a : Angles(12, 4)) {
            RenderFrame(static_cast<int16_t>(a[0]), static_cast<int16_t>(a[1]), static_cast<int16_t>(a[2]), 160, 100,
                        scene.render_mode);
            const int16_t n = BuildPolygonList();
            SortPolygons(1, n);
            const auto order = Copy(scene.poly_order.data() + 1, n);
            const auto depth = Copy(scene.poly_depth.data() + 1, n);
            std::fill(scene.poly_order.data() + 1, scene.poly_order.data() + n + 1, int16_t{0});
            ASSERT_EQ(n, fast::ListAndSortPolygons());
            const std::string where = mesh + " at " + std::to_string(a[0]) + "," + std::to_string(a[1]) + "," +
                                      std::to_string(a[2]);
            ASSERT_EQ(order, Copy(scene.poly_order.data() + 1, n)) << where;
            if (n > 0) {
                ASSERT_EQ(0, std::memcmp(depth.data(), scene.poly_depth.data() + 1, 4 * n)) << where;
            }
        }
    }
}

// ---- The shortcuts at their boundaries ----

TEST(FastPathMargins, StoreRulesFallBackNearBoundaries) {
    int16_t i16 = 0;
    float f = 0;
    // Exactly halfway, or closer to it than the bound: undecided.
    EXPECT_FALSE(fast::StoreI16Near(160.5, 0x1p-40, i16));
    EXPECT_FALSE(fast::StoreI16Near(160.5 + 0x1p-40, 0x1p-40, i16));
    EXPECT_TRUE(fast::StoreI16Near(160.5 + 0x1p-30, 0x1p-40, i16));
    EXPECT_EQ(i16, 161);
    EXPECT_TRUE(fast::StoreI16Near(-160.5 + 0x1p-30, 0x1p-40, i16));
    EXPECT_EQ(i16, -160);
    EXPECT_TRUE(fast::StoreI16Near(1e9 + 0.25, 0x1p-20, i16));
    EXPECT_EQ(i16, INT16_MAX);
    EXPECT_FALSE(fast::StoreI16Near(std::nan(""), 0, i16));
    EXPECT_FALSE(fast::FloorI16Near(-3.0, 0x1p-45, i16));
    EXPECT_TRUE(fast::FloorI16Near(-3.0 + 0x1p-40, 0x1p-45, i16));
    EXPECT_EQ(i16, -3);
    EXPECT_TRUE(fast::FloorI16Near(-3.0 - 0x1p-40, 0x1p-45, i16));
    EXPECT_EQ(i16, -4);
    // Halfway between the float32 values 1 and 1 + 2^-23, and beside it.
    EXPECT_FALSE(fast::StoreF32Near(1.0 + 0x1p-24, 0x1p-50, f));
    EXPECT_FALSE(fast::StoreF32Near(1.0 + 0x1p-24 + 0x1p-50, 0x1p-50, f));
    EXPECT_TRUE(fast::StoreF32Near(1.0 + 0x1p-24 + 0x1p-40, 0x1p-50, f));
    EXPECT_EQ(f, 1.0f + 0x1p-23f);
    // The sign of a zero is kept apart.
    EXPECT_FALSE(fast::StoreF32Near(0.0, 0x1p-140, f));
    EXPECT_TRUE(fast::StoreF32Near(0.0, 0.0, f));
}

// EdgeStep in double against the extended evaluation, over every row count
// and a wide band of column differences plus the extremes.
TEST(FastPathMargins, EdgeStepsAreExact) {
    for (int dy = 1; dy <= 199; ++dy) {
        auto check = [dy](int dx) {
            const float plain = EdgeStep(dx, dy), fast_step = fast::EdgeStepsOfRows(simd::I4{dx, 0, 0, 0}, simd::I4{dy, 1, 1, 1})[0];
            ASSERT_EQ(std::memcmp(&plain, &fast_step, 4), 0) << dx << " / " << dy;
        };
        for (int dx = -1400; dx <= 1400; ++dx) check(dx);
        for (int dx = -65535; dx <= 65535; dx += 97) check(dx);
        for (int k = 0; k <= 199; ++k) {
            check(-320 * dy + k);
            check(-320 * dy - k);
        }
        check(-65535);
        check(65535);
    }
}

// Phong pixels whose value is exactly an integer (light_scale chosen so)
// or 0, and ordinary ones: the double value must fall back at the former.
TEST(FastPathMargins, PhongValueAtIntegers) {
    ResetScene();
    const float scales[] = {147.22864f, 100.0f, 128.0f, 1.0f};
    const float normals[][3] = {{1, 0, 0},       {0, 1, 0},        {0, 0, 1},     {1, 1, 1},       {-1, 1, 0},
                                {0.6f, 0.8f, 0}, {0.6f, -0.8f, 0}, {3, 4, 12},    {1e-20f, 0, 0},  {0, 0, 0},
                                {-1, -1, -1},    {1, 1, -2},       {2, 2, -1},    {1e20f, 1e20f, 0}, {0.25f, 0.5f, 1}};
    for (float ls : scales) {
        scene.light_scale = ls;
        for (const auto& n : normals) EXPECT_EQ(fast::PhongValue(n[0], n[1], n[2]), PhongValue(n[0], n[1], n[2]));
    }
    scene.light_scale = 147.22864f;
    std::mt19937 rng(18);
    std::uniform_real_distribution<float> component(-1.0f, 1.0f);
    for (int k = 0; k < 20000; ++k) {
        const float a = component(rng), b = component(rng), c = component(rng);
        ASSERT_EQ(fast::PhongValue(a, b, c), PhongValue(a, b, c)) << a << " " << b << " " << c;
    }
}

// Bilinear blends over every kind of texel neighbourhood and coordinate:
// whole numbers, below 1 (the fallback), near 64, outside the map.
TEST(FastPathMargins, BilinearTexelEverywhere) {
    ResetScene();
    scene.map_half = 64;
    CreateMapTables();
    scene.map_half = 32;
    std::mt19937 rng(19);
    for (size_t i = 0; i < 4225; ++i) scene.map_image[i] = static_cast<uint8_t>(rng() % 4 == 0 ? 200 : rng());
    std::uniform_real_distribution<float> coordinate(-2.0f, 68.0f);
    const float special[] = {0.0f, 0x1p-30f, 0.5f, 0.99999994f, 1.0f, 1.5f, 63.0f, 63.99999f, 64.0f, 64.5f, 255.9f, 256.0f};
    auto check = [](float u, float v) {
        uint8_t plain = 77, fast_value = 77;
        const bool plain_ok = BilinearTexel(u, v, plain), fast_ok = fast::BilinearTexel(u, v, fast_value);
        ASSERT_EQ(plain_ok, fast_ok) << u << " " << v;
        if (plain_ok) {
            ASSERT_EQ(plain, fast_value) << u << " " << v;
        }
    };
    for (float u : special)
        for (float v : special) check(u, v);
    for (int k = 0; k < 20000; ++k) check(coordinate(rng), coordinate(rng));
}

// Both line drawers against their fast twins, over a patterned buffer (so
// the blends show): screen corners and edges, ends just off the screen,
// half-pixel ends (whose rounding and 255 * 0.5 are ties), and random ends.
TEST(FastPathMargins, LinesMatchThePlainDrawers) {
    ResetScene();
    auto paint = [] {
        for (int k = 0; k < kFrameBytes; ++k) scene.frame_buffer[k] = static_cast<uint8_t>(k * 7 + k / 320);
    };
    auto compare = [&](const std::string& what, auto plain, auto fast_draw) {
        paint();
        plain();
        const auto expected = Copy(scene.frame_buffer.data(), kFrameBytes);
        paint();
        fast_draw();
        ASSERT_EQ(Differences(expected, Copy(scene.frame_buffer.data(), kFrameBytes)), 0) << what;
    };
    std::vector<std::array<int, 2>> ends = {{0, 0},     {319, 0},   {0, 199},  {319, 199}, {160, 100}, {-1, 50},
                                            {320, 50},  {50, -1},   {50, 200}, {1, 1},     {318, 198}, {160, 0},
                                            {0, 100},   {319, 100}, {161, 101}, {200, 103}};
    std::mt19937 rng(21);
    for (int k = 0; k < 40; ++k) ends.push_back({static_cast<int>(rng() % 330) - 5, static_cast<int>(rng() % 210) - 5});
    for (const auto& a : ends)
        for (const auto& b : ends) {
            const auto x1 = static_cast<int16_t>(a[0]), y1 = static_cast<int16_t>(a[1]);
            const auto x2 = static_cast<int16_t>(b[0]), y2 = static_cast<int16_t>(b[1]);
            compare("line " + std::to_string(x1) + "," + std::to_string(y1) + " " + std::to_string(x2) + "," +
                        std::to_string(y2),
                    [&] { DrawLine(x1, y1, x2, y2, 255); }, [&] { fast::DrawLine(x1, y1, x2, y2, 255); });
        }
    std::vector<std::array<float, 2>> points = {{1, 1},       {318, 1},      {1, 198},    {318, 198},   {160.5f, 100.5f},
                                                {0.999f, 50}, {318.01f, 50}, {2.5f, 3.5f}, {7.5f, 190.5f}, {100, 100},
                                                {100.5f, 101}, {30.25f, 40.75f}, {31.5f, 40.5f}, {200.5f, 40.5f}};
    std::uniform_real_distribution<float> x(0.5f, 318.5f), y(0.5f, 198.5f);
    for (int k = 0; k < 40; ++k) points.push_back({x(rng), y(rng)});
    for (const auto& a : points)
        for (const auto& b : points)
            compare("smooth line " + std::to_string(a[0]) + "," + std::to_string(a[1]) + " " + std::to_string(b[0]) +
                        "," + std::to_string(b[1]),
                    [&] { DrawSmoothLine(a[0], a[1], b[0], b[1]); }, [&] { fast::DrawSmoothLine(a[0], a[1], b[0], b[1]); });
}

// The sorts behind ListAndSortPolygons on keys of every spread (ties,
// a few values, 16-bit sums, sums past 16 bits): the 16-bit tagged words,
// the packed words and the wide words each give SortPolygons' order.
TEST(FastPathMargins, SortOfEverySpread) {
    ResetScene();
    scene.point_count = 3;
    scene.poly_count = 4095;
    CreateObjectTables();
    fast::Scratch& scratch = fast::FrameScratch();
    std::mt19937 rng(20);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 1 + static_cast<int>(rng() % (trial < 200 ? 40 : 4095));
        const int range = 1 + static_cast<int>(rng() % (trial % 3 == 0 ? 3 : trial % 3 == 1 ? 60 : 98000));
        std::vector<int> sum(n + 1);
        for (int k = 1; k <= n; ++k) sum[k] = static_cast<int>(rng() % range) - range / 2;
        // The plain sort of the keys sum / 3, tagged with their entry.
        for (int k = 1; k <= n; ++k) {
            scene.poly_depth[k] = StoreF32(static_cast<ext>(sum[k]) / 3.0L);
            scene.poly_order[k] = k;
        }
        SortPolygons(1, n);
        const std::vector<int32_t> plain = Copy(scene.poly_order.data() + 1, n);
        const bool narrow = std::all_of(sum.begin() + 1, sum.end(), [](int v) { return v >= INT16_MIN && v <= INT16_MAX; });
        if (narrow) {
            int32_t* entries = scratch.entries();
            for (int k = 1; k <= n; ++k) entries[k] = fast::Entry(sum[k], k);
            fast::SortEntries(entries, n, scratch);
            std::vector<int32_t> order(n);
            for (int k = 0; k < n; ++k) order[k] = fast::TagOf(entries[k + 1]);
            ASSERT_EQ(plain, order) << "tagged, trial " << trial;
        }
        const int low = *std::min_element(sum.begin() + 1, sum.end());
        const int tag_bits = 13;  // 4095 entries
        int32_t* packed = scratch.entries();
        for (int k = 1; k <= n; ++k)
            packed[k] = static_cast<int32_t>((static_cast<uint32_t>(sum[k] - low) << tag_bits) | static_cast<uint32_t>(k));
        fast::SortPacked(packed, 1, n, tag_bits, scratch);
        std::vector<int32_t> order(n);
        for (int k = 0; k < n; ++k) order[k] = packed[k + 1] & ((1 << tag_bits) - 1);
        ASSERT_EQ(plain, order) << "packed, trial " << trial;
        uint64_t* wide = scratch.wide_list.data();
        for (int k = 1; k <= n; ++k) wide[k] = fast::WideWord(static_cast<uint32_t>(sum[k] + (1 << 20)), k);
        fast::SortWide(wide, 1, n, scratch);
        for (int k = 0; k < n; ++k) order[k] = fast::WideTagOf(wide[k + 1]);
        ASSERT_EQ(plain, order) << "wide, trial " << trial;
    }
}
// The packed and wide sorts shared among 2, 3 and 15 threads, their large
// partitions cut into pieces, against SortPolygons: equal keys, a few
// values and many, on ranges just above the shared sizes and large ones.
TEST(FastPathMargins, SharedSortIsThePlainOne) {
    PathGuard guard;
    ResetScene();
    scene.point_count = 3;
    scene.poly_count = 300000;
    CreateObjectTables(kMaxImportEntries);
    fast::Scratch& scratch = fast::FrameScratch();
    std::mt19937 rng(33);
    for (const int n : {97, 5000, 300000})
        for (const int range : {1, 3, 60, 3000, 98000}) {
            std::vector<int> sum(static_cast<size_t>(n) + 1);
            for (int k = 1; k <= n; ++k) sum[k] = static_cast<int>(rng() % static_cast<unsigned>(range)) - range / 2;
            for (int k = 1; k <= n; ++k) {
                scene.poly_depth[k] = StoreF32(static_cast<ext>(sum[k]) / 3.0L);
                scene.poly_order[k] = k;
            }
            SortPolygons(1, n);
            const std::vector<int32_t> plain = Copy(scene.poly_order.data() + 1, static_cast<size_t>(n));
            const int low = *std::min_element(sum.begin() + 1, sum.end());
            const int tag_bits = std::bit_width(static_cast<unsigned>(scene.poly_count));
            for (const int threads : kThreadCounts)
                for (const int64_t least : {int64_t{0}, kDefaultSharedWork}) {
                    SetFrameThreads(threads);
                    SetSharedWork(least);
                    const std::string where = std::to_string(n) + " keys of " + std::to_string(range) + " values, " +
                                              std::to_string(threads) + " threads from " + std::to_string(least);
                    std::vector<int32_t> order(static_cast<size_t>(n));
                    if (range < (1 << (31 - tag_bits))) {  // key and tag in 31 bits
                        int32_t* packed = scratch.entries();
                        for (int k = 1; k <= n; ++k)
                            packed[k] = static_cast<int32_t>((static_cast<uint32_t>(sum[k] - low) << tag_bits) |
                                                             static_cast<uint32_t>(k));
                        fast::SortPacked(packed, 1, n, tag_bits, scratch);
                        for (int k = 0; k < n; ++k) order[k] = packed[k + 1] & ((1 << tag_bits) - 1);
                        ASSERT_EQ(plain, order) << "packed, " << where;
                    }
                    uint64_t* wide = scratch.wide_list.data();
                    for (int k = 1; k <= n; ++k) wide[k] = fast::WideWord(static_cast<uint32_t>(sum[k] + (1 << 20)), k);
                    fast::SortWide(wide, 1, n, scratch);
                    for (int k = 0; k < n; ++k) order[k] = fast::WideTagOf(wide[k + 1]);
                    ASSERT_EQ(plain, order) << "wide, " << where;
                }
        }
}
#endif  // VELTRIX_FAST_PATH

}  // namespace
}  // namespace vx
