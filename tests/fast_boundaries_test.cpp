// The fast path's shortcuts at their boundaries: for each estimate that is
// trusted when an error bound says the exact result cannot differ, inputs
// whose estimate lies within a few units of the bound of a rounding or sign
// boundary, built on purpose (random inputs almost never land there). Each
// generator keeps the cases where the estimate alone would decide wrongly,
// checks that it found some by a wide margin (so a bound made tighter
// fails here), and demands the plain result from the fast path.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/scene_state.h"
#include "platform/headless.h"
#include "render/frame_steps.h"
#include "render/modes/filled_triangles.h"
#include "render/render_frame.h"
#include "render/render_path.h"
#if VELTRIX_FAST_PATH
#include "render/fast/depth_sort.h"
#include "render/fast/exact.h"
#include "render/fast/modes/modes.h"
#include "render/fast/transform.h"
#endif

namespace vx {
namespace {

#if VELTRIX_FAST_PATH

float Step(float v, int steps) {
    for (; steps > 0; --steps) v = std::nextafter(v, INFINITY);
    for (; steps < 0; ++steps) v = std::nextafter(v, -INFINITY);
    return v;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

std::string Bits(float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(v));
    return text;
}

// The rotation of the frame at these angles (a mode outside 1..8 builds it
// and draws nothing).
void BuildRotation(int x, int y, int z) {
    CreateRotation();
    CreateSineTable();
    FillSineTable();
    RenderFrame(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z), 160, 100, 0);
}

// ---- Culling: the float32 sign of the facing value ----

// A face normal perpendicular to r (to within its rounding), moved by a few
// float32 steps: its facing value is a few units of rounding from zero.
std::array<float, 3> EdgeOnNormal(const float r[3], std::mt19937& rng) {
    std::uniform_real_distribution<double> any(-1.0, 1.0);
    const ext w[3] = {any(rng), any(rng), any(rng)};
    ext n[3] = {r[1] * w[2] - r[2] * w[1], r[2] * w[0] - r[0] * w[2], r[0] * w[1] - r[1] * w[0]};
    const ext length = Sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    std::array<float, 3> out;
    for (int k = 0; k < 3; ++k) out[k] = StoreF32(n[k] / length);
    const int which = static_cast<int>(rng() % 3);
    out[which] = Step(out[which], static_cast<int>(rng() % 7) - 3);
    return out;
}

// The culling test's float32 estimate: S, and S / sum|P_k|.
float FacingEstimate(const std::array<float, 3>& n, const float r[3], float& relative) {
    const float p1 = n[0] * r[0], p2 = n[1] * r[1], p3 = n[2] * r[2];
    const float sum = (p1 + p2) + p3;
    relative = std::fabs(sum) / (std::fabs(p1) + std::fabs(p2) + std::fabs(p3));
    return sum;
}

// Faces whose products underflow: normals of a few steps of 2^-149 or of
// 2^-140, so that the float32 products round by up to half of 2^-149
// whatever their size. Kept: those whose float32 sum is at least 2^-149 of
// the wrong sign (only the bound's absolute term, 2^-140, keeps the test
// from trusting it), counted in wrong[0]; and those whose exact value lies
// in [-2^-150, 0), which rounds to -0 and is not culled although the double
// estimate is negative (only the scalar test's 2^-148 keeps it from
// trusting that), counted in wrong[1].
void SubnormalFaces(const float r[3], std::vector<std::array<float, 3>>& faces, int wrong[2]) {
    int kept[2] = {0, 0};
    for (const float unit : {0x1p-149f, 0x1p-140f})
        for (int j1 = -12; j1 <= 12; ++j1)
            for (int j2 = -12; j2 <= 12; ++j2)
                for (int j3 = -12; j3 <= 12; ++j3) {
                    const std::array<float, 3> n = {j1 * unit, j2 * unit, j3 * unit};
                    float relative;
                    const float estimate = FacingEstimate(n, r, relative);
                    const ext exact = static_cast<ext>(n[0]) * r[0] + static_cast<ext>(n[1]) * r[1] +
                                      static_cast<ext>(n[2]) * r[2];
                    const bool culled = StoreF32(exact) < 0.0f;
                    const bool float_wrong = culled != !(estimate > 0.0f) && std::fabs(estimate) >= 0x1p-149f;
                    const bool double_wrong = exact < 0 && !culled;
                    if (float_wrong && kept[0] < 4) faces.push_back(n), ++kept[0], ++wrong[0];
                    if (double_wrong && kept[1] < 4) faces.push_back(n), ++kept[1], ++wrong[1];
                }
}

// For each rotation, faces whose float32 facing value has the wrong sign (by
// more than 2^-26 of its size: any bound below that would trust it) or lies
// just beside the bound, in blocks of four and in the scalar tail.
TEST(FastBoundaries, CullingAtTheSignOfTheFacingValue) {
    const std::array<int, 3> angles[] = {{30, 45, 60}, {0, 0, 0}, {90, 0, 0}, {17, 201, 333}, {45, 45, 45}, {359, 1, 180}};
    std::mt19937 rng(41);
    int wrong_signs = 0, tiny_wrong[2] = {0, 0};
    for (const auto& a : angles) {
        ResetScene();
        BuildRotation(a[0], a[1], a[2]);
        const float r[3] = {scene.rot[1][2], scene.rot[2][2], scene.rot[3][2]};
        std::vector<std::array<float, 3>> faces;
        int wrong_here = 0, beside_here = 0;
        for (int tries = 0; tries < 200000 && faces.size() < 61; ++tries) {
            const std::array<float, 3> n = EdgeOnNormal(r, rng);
            float relative;
            const float estimate = FacingEstimate(n, r, relative);
            const ext exact = static_cast<ext>(n[0]) * r[0] + static_cast<ext>(n[1]) * r[1] +
                              static_cast<ext>(n[2]) * r[2];
            const bool culled = StoreF32(exact) < 0.0f;
            const bool estimate_culls = !(estimate > 0.0f);
            const bool wrong = culled != estimate_culls && relative > 0x1p-26f;
            const bool beside_bound = relative > 0x1p-22f && relative < 0x1p-20f;
            if ((wrong && wrong_here < 45) || (beside_bound && beside_here < 16)) {
                faces.push_back(n);
                wrong_here += wrong, beside_here += beside_bound;
            }
        }
        SubnormalFaces(r, faces, tiny_wrong);
        if (faces.empty()) continue;  // products all exact: no estimate to misjudge
        wrong_signs += wrong_here;
        float rot[11][11];
        std::memcpy(rot, scene.rot, sizeof rot);
        scene.point_count = 3;
        scene.poly_count = static_cast<int16_t>(faces.size());  // blocks of four and a tail
        CreateObjectTables();
        std::memcpy(scene.rot, rot, sizeof rot);  // as the frame built it
        for (size_t p = 1; p <= faces.size(); ++p)
            for (int k = 1; k <= 3; ++k) scene.poly_normal(static_cast<int>(p), k) = faces[p - 1][k - 1];
        std::vector<int32_t> expected;
        for (int p = 1; p <= scene.poly_count; ++p)
            if (!(Facing(p) < 0.0f)) expected.push_back(p);
        std::vector<int32_t> listed(scene.poly_count);
        listed.resize(fast::ListFrontFaces(listed.data()));
        EXPECT_EQ(listed, expected) << "angles " << a[0] << "," << a[1] << "," << a[2];
        for (int p = 1; p <= scene.poly_count; ++p)
            EXPECT_EQ(fast::IsCulled(p), Facing(p) < 0.0f) << "triangle " << p;
    }
    EXPECT_GT(wrong_signs, 100) << "the generator must find float32 estimates of the wrong sign";
    EXPECT_GT(tiny_wrong[0], 4) << "no float32 estimate of underflowing products has the wrong sign";
    EXPECT_GT(tiny_wrong[1], 4) << "no double estimate of a value that rounds to -0 is negative";
}

// ---- Phong: the queue's float32 values and the pixel's double value ----

// The Phong value ls ((y + x) + z) / |n| in extended precision.
ext PhongOf(ext ls, ext x, ext y, ext z) { return ls * ((y + x) + z) / Sqrt(x * x + y * y + z * z); }

// t with value(t) = target, by Newton's method from t0 (numeric slope), or
// NaN when it does not converge.
template <class Value>
ext Solve(Value value, ext target, ext t0) {
    ext t = t0;
    for (int k = 0; k < 80; ++k) {
        const ext f = value(t) - target;
        if (std::fabs(static_cast<long double>(f)) < 1e-16L) return t;
        const ext h = 1e-7L * (1.0L + std::fabs(static_cast<long double>(t)));
        const ext slope = (value(t + h) - value(t - h)) / (2 * h);
        if (!(std::fabs(static_cast<long double>(slope)) > 1e-9L)) break;
        t -= f / slope;
        if (!(std::fabs(static_cast<long double>(t)) < 10.0L)) break;
    }
    return NAN;
}

// A normal whose Phong value lies within a few float32 steps of z of the
// integer `whole`. Coarse: x, y at random, z solved for. Fine: y solved for
// with z = 0, then a small z (whose steps are about 2^-48) solved for.
// Both rounded to float32, z then moved a step or two.
std::array<float, 3> NormalNearInteger(ext ls, int whole, std::mt19937& rng, bool fine) {
    std::uniform_real_distribution<float> any(-1.0f, 1.0f);
    for (;;) {
        const float x = any(rng);
        float y = any(rng);
        if (fine) {
            const ext solved = Solve([&](ext t) { return PhongOf(ls, x, t, 0); }, whole, y);
            if (IsNan(solved)) continue;
            y = StoreF32(solved);
        }
        const ext z = Solve([&](ext t) { return PhongOf(ls, x, y, t); }, whole, fine ? 0.0L : 0.5L);
        if (IsNan(z)) continue;
        return {x, y, Step(StoreF32(z), static_cast<int>(rng() % 5) - 2)};
    }
}

// The float32 value of the queue: ls ((y + x) + z) / sqrt((x x + y y) + z z).
float QueueEstimate(float ls, const std::array<float, 3>& n) {
    const float length = (n[0] * n[0] + n[1] * n[1]) + n[2] * n[2];
    return (ls * ((n[1] + n[0]) + n[2])) / std::sqrt(length);
}

// The byte a value gives when its floor is trusted: 0 below 1, else the
// floor held at 255.
uint8_t ByteOf(double v) { return v < 1.0 ? 0 : v >= 255.0 ? 255 : static_cast<uint8_t>(v); }

// Normals whose float32 value floors otherwise than the extended one, by
// more than 2^-23 ls from the integer (a margin of 2^-23 ls or less would
// trust it), and ones just beside the queue's own margin, lit through the
// queue. Integers 1 (the dark test), middle ones and 250.
TEST(FastBoundaries, PhongQueueBesideIntegers) {
    ResetScene();
    scene.light_scale = StoreF32(255.0L / static_cast<ext>(1.732f));
    const float ls = scene.light_scale;
    std::mt19937 rng(42);
    std::vector<std::array<float, 3>> normals;
    int wrong = 0;
    for (const int whole : {1, 2, 100, 147, 200, 250}) {
        int kept = 0;
        for (int tries = 0; tries < 40000 && kept < 40; ++tries) {
            const std::array<float, 3> n = NormalNearInteger(ls, whole, rng, false);
            const float estimate = QueueEstimate(ls, n);
            const float distance = std::fabs(estimate - static_cast<float>(whole));
            const bool misjudged = ByteOf(estimate) != PhongValue(n[0], n[1], n[2]) && distance > ls * 0x1p-23f;
            const bool beside_margin = distance > ls * 0x1p-20f && distance < ls * 0x1p-18f;
            if (misjudged || beside_margin) normals.push_back(n), ++kept;
            wrong += misjudged;
        }
    }
    ASSERT_GT(wrong, 20) << "the generator must find float32 values that floor wrongly";
    // The same normals scaled by 2^-66 and 2^66 (the value stays): their
    // float32 squares underflow or overflow, which the queue must see.
    int out_of_range = 0;
    for (size_t k = 0, n = normals.size(); k < n; k += 4)
        for (const float scale : {0x1p-66f, 0x1p66f}) {
            const std::array<float, 3> m = {normals[k][0] * scale, normals[k][1] * scale, normals[k][2] * scale};
            out_of_range += ByteOf(QueueEstimate(ls, m)) != PhongValue(m[0], m[1], m[2]);
            normals.push_back(m);
        }
    ASSERT_GT(out_of_range, 20) << "the scaled normals must floor wrongly in float32";
    std::vector<uint8_t> lit(normals.size(), 77);
    fast::LightPhongPixels(reinterpret_cast<const float(*)[3]>(normals.data()), static_cast<int>(normals.size()),
                           lit.data());
    for (size_t k = 0; k < normals.size(); ++k) {
        const auto& n = normals[k];
        ASSERT_EQ(lit[k], PhongValue(n[0], n[1], n[2])) << Bits(n[0]) << " " << Bits(n[1]) << " " << Bits(n[2]);
    }
}

// The double value of the pixel rule, for normals tuned closer: its floor
// differs from the extended one (no margin below 2^-50 ls can be trusted
// there), or it lies just beside its margin.
TEST(FastBoundaries, PhongPixelBesideIntegers) {
    ResetScene();
    scene.light_scale = StoreF32(255.0L / static_cast<ext>(1.732f));
    const double ls = scene.light_scale;
    std::mt19937 rng(43);
    int wrong = 0, checked = 0;
    for (const int whole : {1, 3, 128, 147, 200}) {
        for (int tries = 0; tries < 30000; ++tries) {
            // A small z tunes the value finely: within about 2^-40 of whole.
            const std::array<float, 3> n = NormalNearInteger(ls, whole, rng, true);
            const double x = n[0], y = n[1], z = n[2];
            const double estimate = (ls * ((y + x) + z)) / std::sqrt((x * x + y * y) + z * z);
            const double distance = std::fabs(estimate - whole);
            const bool misjudged = ByteOf(estimate) != PhongValue(n[0], n[1], n[2]) && distance > ls * 0x1p-58;
            const bool beside_margin = distance > ls * 0x1p-49 && distance < ls * 0x1p-47;
            if (!misjudged && !beside_margin) continue;
            wrong += misjudged;
            ++checked;
            ASSERT_EQ(fast::PhongValue(n[0], n[1], n[2]), PhongValue(n[0], n[1], n[2]))
                << Bits(n[0]) << " " << Bits(n[1]) << " " << Bits(n[2]);
        }
    }
    EXPECT_GT(wrong, 10) << "the generator must find double values that floor wrongly (" << checked << " checked)";
}

// ---- Edge steps and row gradients: float32 stores of double estimates ----

// The plain modes' edge step and row gradient, in extended precision.
float EdgeStepPlain(float from, float to, int rows) {
    return StoreF32((static_cast<ext>(to) - from) / static_cast<ext>(rows));
}
ext RowGradientPlain(float a, float b, float c, float f, float w) {
    const ext ea = a, eb = b, ec = c;
    return ((ea - ec) + (eb - ea) * static_cast<ext>(f)) / static_cast<ext>(w);
}
float PlainGradient(float a, float b, float c, float f, float w) { return StoreF32(RowGradientPlain(a, b, c, f, w)); }

// Values whose exact quotient is a float32 midpoint M (a tie, to even) or a
// hair from one, for every row count: (to - from) / rows with from chosen so
// that to - from = rows M exactly. The double estimate (to - from) (1/rows)
// rounds twice and often lands off M, on the odd side.
TEST(FastBoundaries, EdgeStepsAtFloat32Ties) {
    std::mt19937 rng(44);
    std::uniform_real_distribution<float> any(1.0f, 2.0f);
    int wrong = 0;
    for (int rows = 1; rows <= kScreenHeight; ++rows) {
        for (int k = 0; k < 60; ++k) {
            const float to = any(rng) * static_cast<float>(rows) * (k % 2 ? 1.0f : -1.0f);
            // M: the midpoint above the float32 below to / rows.
            const float below = StoreF32(static_cast<ext>(to) / rows);
            const ext middle = (static_cast<ext>(below) + std::nextafter(below, INFINITY)) / 2;
            const ext from_exact = static_cast<ext>(to) - rows * middle;
            const float from = Step(StoreF32(from_exact), static_cast<int>(k % 3) - 1);
            if (static_cast<ext>(from) != from_exact && k % 3 == 1) continue;  // not a tie after all
            const double estimate = (static_cast<double>(to) - from) * (1.0 / rows);
            const float plain = EdgeStepPlain(from, to, rows);
            wrong += !SameBits(static_cast<float>(estimate), plain);
            const float fast_step = fast::EdgeStep(from, to, rows);
            ASSERT_TRUE(SameBits(fast_step, plain)) << Bits(from) << " -> " << Bits(to) << " over " << rows;
            const simd::F4 lanes = fast::EdgeSteps(simd::F4{0, from, to, from}, simd::F4{0, to, from, to}, rows, 0xE);
            ASSERT_TRUE(SameBits(lanes[1], plain)) << Bits(from) << " -> " << Bits(to) << " over " << rows;
            ASSERT_TRUE(SameBits(lanes[2], EdgeStepPlain(to, from, rows)));
        }
    }
    EXPECT_GT(wrong, 100) << "the generator must find double estimates that round to the other float32";
}

// Row gradients ((a - c) + (b - a) f) / w whose exact value is a hair from a
// float32 midpoint while the double estimate lands on it (or, over a width
// with no exact reciprocal, on the other side): the case where a tie to
// even would go the wrong way.
struct GradientCase {
    float a, b, c, f, w;
};

TEST(FastBoundaries, RowGradientsAtFloat32Midpoints) {
    std::vector<GradientCase> cases = {
        // 1 + 2^-24 + 2^-60: the double sum drops 2^-60 and lands on the tie.
        {0x1p-59f, 2.0f, -0x1p-24f, 0.5f, 1.0f},
        // 1 + 3 2^-24 - 2^-60: the tie would go up to even, the value is below it.
        {-0x1p-59f, 2.0f, -0x3p-24f, 0.5f, 1.0f},
        // The same over widths of powers of two and mirrored.
        {0x1p-57f, 8.0f, -0x1p-22f, 0.5f, 4.0f},
        {-0x1p-59f, -2.0f, 0x1p-24f, 0.5f, 1.0f},
        {0x1p-60f, 2.0f, -0x1p-25f, 0.25f, 0.5f},
    };
    // Exact ties over widths with no exact reciprocal: a - c = w M, b = a.
    std::mt19937 rng(45);
    std::uniform_real_distribution<float> any(1.0f, 2.0f);
    for (int k = 0; k < 4000; ++k) {
        const float w = static_cast<float>(3 + 2 * (k % 150)) * (k % 4 == 0 ? 0.25f : 1.0f);
        const float below = any(rng) * (k % 3 == 0 ? -1.0f : 1.0f);
        const ext middle = (static_cast<ext>(below) + std::nextafter(below, INFINITY)) / 2;
        const float a = StoreF32(w * middle);
        const ext c_exact = static_cast<ext>(a) - w * middle;
        const float c = StoreF32(c_exact);
        if (static_cast<ext>(c) != c_exact) continue;
        cases.push_back({a, a, c, 0.5f, w});
    }
    int wrong = 0;
    for (const GradientCase& g : cases) {
        const double r = 1.0 / g.w;
        const double d1 = static_cast<double>(g.a) - g.c, d2 = static_cast<double>(g.b) - g.a;
        const double estimate = (d1 + d2 * g.f) * r;
        const float plain = PlainGradient(g.a, g.b, g.c, g.f, g.w);
        wrong += !SameBits(static_cast<float>(estimate), plain);
        for (int lane = 1; lane <= 3; ++lane) {
            simd::F4 a{}, b{}, c{};
            a[lane] = g.a, b[lane] = g.b, c[lane] = g.c;
            const simd::F4 out = fast::RowGradients(a, b, c, g.f, g.w, 1 << lane);
            ASSERT_TRUE(SameBits(out[lane], plain)) << Bits(g.a) << " " << Bits(g.b) << " " << Bits(g.c) << " f "
                                                    << g.f << " w " << g.w << " lane " << lane;
        }
    }
    EXPECT_GT(wrong, 20) << "the cases must hold double estimates that round to the other float32";
}

// Gouraud's gradient is the floor of the same quotient: values a hair below
// an integer whose double estimate rounds onto it.
TEST(FastBoundaries, RowGradientFloorsBesideIntegers) {
    const GradientCase cases[] = {
        {2.0f, 0.0f, 0x1p-60f, 0.5f, 1.0f},           // 1 - 2^-60
        {256.0f, 0.0f, 0x1p-52f, 0.5f, 1.0f},         // 128 - 2^-52
        {4.0f, 0.0f, 0x1p-59f, 0.5f, 2.0f},           // 1 - 2^-60, over 2
        {0.0f, 2.0f, 0x1p-60f, 0.5f, -1.0f},          // -(1 - 2^-60)
        {2.0f, 0.0f, -0x1p-60f, 0.5f, 1.0f},          // 1 + 2^-60
    };
    int wrong = 0;
    for (const GradientCase& g : cases) {
        const fast::Near<double> n = fast::RowGradientNear<double>(g.a, g.b, g.c, g.f, 1.0 / g.w);
        const int16_t plain = FloorI16(RowGradientPlain(g.a, g.b, g.c, g.f, g.w));
        wrong += std::floor(n.q) != plain;
        int16_t out = 0;
        if (!fast::FloorI16Near(n.q, n.bound, out)) out = plain;
        EXPECT_EQ(out, plain) << Bits(g.a) << " " << Bits(g.b) << " " << Bits(g.c) << " w " << g.w;
    }
    EXPECT_GT(wrong, 2);
}

// ---- The transform: screen positions at the ties of the int16 store ----

// Points and rotation rows whose exact screen position is k + 1/2 plus a
// term that the double sum drops (then the tie goes to even) but the
// extended one keeps, or exactly k + 1/2; in pairs (the vector pass) and
// alone (the scalar tail), in every projection.
TEST(FastBoundaries, TransformAtTiesOfTheInt16Store) {
    struct Case {
        float x, y, z;
    };
    // Rows: x turns by 1 into the column, y by 2^-30, z by 1: x + 2^-30 y + z.
    const Case cases[] = {
        {0.5f, 0x1p-20f, 0.0f},      // centre + 0.5 + 2^-50
        {-0.5f, -0x1p-20f, 0.0f},    // centre - 0.5 - 2^-50
        {1.5f, 0x1p-21f, 0.0f},      // + 1.5 + 2^-51
        {0.5f, -0x1p-20f, 0.0f},     // + 0.5 - 2^-50
        {2.5f, 0.0f, 0.0f},          // an exact tie
        {0.25f, 0x1p-20f, 0.25f},    // + 0.5 + 2^-50 in two parts
        {100.5f, 0x1p-16f, -3.0f},   // + 97.5 + 2^-46
        {-7.5f, 0x1p-22f, 0.0f},     // - 7.5 + 2^-52
        {0.5f, 0x1p-21f, 0.0f},
    };
    const int n = sizeof cases / sizeof cases[0];
    int wrong = 0;
    for (const Projection projection : {Projection::kScreenXY, Projection::kScreenXYZ, Projection::kUnrounded}) {
        for (const int16_t centre : {int16_t{160}, int16_t{100}, int16_t{0}, int16_t{-31}, int16_t{32000}}) {
            ResetScene();
            scene.point_count = static_cast<int16_t>(n);
            scene.poly_count = 1;
            CreateObjectTables();
            std::memset(scene.rot, 0, sizeof scene.rot);
            for (int column = 1; column <= 3; ++column) {
                scene.rot[1][column] = 1.0f;
                scene.rot[2][column] = 0x1p-30f;
                scene.rot[3][column] = column == 2 ? -1.0f : 1.0f;
            }
            for (int i = 1; i <= n; ++i) {
                scene.point_x[i] = cases[i - 1].x, scene.point_y[i] = cases[i - 1].y, scene.point_z[i] = cases[i - 1].z;
                const double q = centre + ((static_cast<double>(cases[i - 1].x) + cases[i - 1].y * 0x1p-30) + cases[i - 1].z);
                const ext exact = static_cast<ext>(centre) + (static_cast<ext>(cases[i - 1].x) +
                                                              static_cast<ext>(cases[i - 1].y) * 0x1p-30L +
                                                              cases[i - 1].z);
                wrong += std::nearbyint(q) != static_cast<double>(StoreI16(exact));
            }
            TransformPoints(projection, centre, centre);
            const std::vector<int16_t> x(scene.screen_x.data(), scene.screen_x.data() + n + 1),
                y(scene.screen_y.data(), scene.screen_y.data() + n + 1),
                z(scene.screen_z.data(), scene.screen_z.data() + n + 1);
            const std::vector<float> uv(scene.point_uv.data(), scene.point_uv.data() + 4 * (n + 1));
            fast::TransformPoints(projection, centre, centre);
            const std::string where = "projection " + std::to_string(static_cast<int>(projection)) + " centre " +
                                      std::to_string(centre);
            EXPECT_EQ(x, std::vector<int16_t>(scene.screen_x.data(), scene.screen_x.data() + n + 1)) << where;
            EXPECT_EQ(y, std::vector<int16_t>(scene.screen_y.data(), scene.screen_y.data() + n + 1)) << where;
            EXPECT_EQ(z, std::vector<int16_t>(scene.screen_z.data(), scene.screen_z.data() + n + 1)) << where;
            EXPECT_EQ(0, std::memcmp(uv.data(), scene.point_uv.data(), 4 * uv.size())) << where;
        }
    }
    EXPECT_GT(wrong, 10) << "the cases must hold double sums that round to the other integer";
}

// ---- The mapped modes: texture coordinates at the bilinear blend's edges ----

// A strip of triangles whose texture coordinates start and run across the
// edges of the exact integer blend (1 and 256, the last row and column of
// the map, 2^19 of the span's reach) and just beside them, in both mapped
// modes, through whole frames: the same bytes as the plain path. The last
// triangle's texel position, 257 + 65 * 66076416 = 2^32 + 1, lies far
// outside the map but is 1 in 32-bit arithmetic: the span's reach must keep
// it from the 32-bit loop.
TEST(FastBoundaries, MappedSpansAtTheBlendsEdges) {
    const float edges[] = {0.0f, 1.0f, 63.0f, 64.0f, 65.0f, 255.0f, 256.0f, 0x1p19f, -1.0f};
    std::vector<float> starts;
    for (float e : edges)
        for (int s = -2; s <= 2; ++s) starts.push_back(Step(e, s));
    ResetScene();
    headless::Reset();
    headless::SetQuiet(true);
    const int triangles = static_cast<int>(starts.size());
    scene.point_count = static_cast<int16_t>(3 * triangles);
    scene.poly_count = static_cast<int16_t>(triangles);
    CreateObjectTables();
    scene.map_half = 64;
    CreateMapTables();
    scene.map_half = 32;
    for (int i = 0; i < kMapBytes; ++i) scene.map_image[i] = static_cast<uint8_t>(i * 37 + i / 65);
    BuildRotation(0, 0, 0);
    scene.zoom = 1.0f;
    scene.light_scale = 147.0f;
    for (int t = 0; t < triangles; ++t) {
        // Thin triangles side by side, each about 12 pixels wide and 8 rows
        // tall, facing the viewer at angles 0.
        const float left = -150.0f + 12.0f * (t % 24), top = -90.0f + 20.0f * (t / 24);
        const float corner[3][3] = {{left, 0.0f, top}, {left + 11.0f, 0.0f, top + 1.0f}, {left + 2.0f, 0.0f, top + 9.0f}};
        for (int c = 0; c < 3; ++c) {
            const int point = 3 * t + c + 1;
            scene.point_x[point] = corner[c][0], scene.point_y[point] = corner[c][1], scene.point_z[point] = corner[c][2];
            // u runs from the edge value by a hair per pixel, v likewise.
            scene.point_uv(point, 1) = starts[t] + (c == 1 ? 11.0f * 0x1p-20f * (t % 2 ? 1.0f : -1.0f) : 0.0f);
            scene.point_uv(point, 2) = starts[(t * 7) % triangles] + (c == 2 ? 0.5f : 0.0f);
            if (t == triangles - 1) scene.point_uv(point, 1) = 257.25f, scene.point_uv(point, 2) = 66076416.0f;
            scene.poly_vertex(t + 1, c + 1) = static_cast<int16_t>(point);
        }
        scene.poly_normal(t + 1, 2) = 1.0f;  // facing the viewer
    }
    const Scene start = scene;
    for (const int16_t mode : {int16_t{7}, int16_t{8}}) {
        std::vector<uint8_t> frames[2];
        for (const RenderPath path : {RenderPath::kPlain, RenderPath::kFast}) {
            scene = start;
            SetRenderPath(path);
            RenderClearedFrame(0, 0, 0, 160, 100, mode);
            frames[path == RenderPath::kFast].assign(scene.frame_buffer.data(), scene.frame_buffer.data() + kFrameBytes);
        }
        SetRenderPath(RenderPath::kFast);
        EXPECT_GT(std::count_if(frames[0].begin(), frames[0].end(), [](uint8_t b) { return b != 0; }), 500) << mode;
        EXPECT_TRUE(frames[0] == frames[1]) << "mode " << mode;
    }
}

#endif  // VELTRIX_FAST_PATH

}  // namespace
}  // namespace vx
