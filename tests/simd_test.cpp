// The vector vocabulary's operations mean the same on every backend: x86's
// results where the instructions of other machines differ (conversions out
// of range, max with a NaN, saturating packs, sign masks).
#include "render/render_path.h"

#include <gtest/gtest.h>

#if VELTRIX_FAST_PATH
#include <cmath>
#include <cstdint>
#include <limits>

#include "render/fast/simd.h"

namespace vx::simd {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Simd, TruncateGivesIntegerIndefiniteOutOfRange) {
    struct Case {
        float in;
        int32_t out;
    };
    // 2147483520 is the largest float below 2^31, as neighbours there lie 128 apart. For -2^31 the
    // INT32_MIN is the true result; in the other rows that expect it, it marks a value that does
    // not fit or a NaN.
    const Case cases[] = {{1.9f, 1},           {-1.9f, -1},          {0.0f, 0},
                          {-0.0f, 0},          {2147483520.0f, 2147483520}, {-0x1p31f, INT32_MIN},
                          {0x1p31f, INT32_MIN}, {3e9f, INT32_MIN},   {-3e9f, INT32_MIN},
                          {kInf, INT32_MIN},   {-kInf, INT32_MIN},   {kNaN, INT32_MIN}};
    for (const Case& c : cases) {
        const I4 t = Truncate(Splat<F4>(c.in));
        for (int k = 0; k < 4; ++k) EXPECT_EQ(c.out, t[k]) << c.in;
    }
}

TEST(Simd, RoundIsTiesToEvenWithIntegerIndefinite) {
    struct Case {
        double in;
        int32_t out;
    };
    // 2147483647.5 is a tie between an odd and an even integer; the even one, 2147483648, does not
    // fit and gives INT32_MIN. -2147483648.4 still rounds into range and reaches INT32_MIN as a
    // true result.
    const Case cases[] = {{0.5, 0},           {1.5, 2},          {2.5, 2},
                          {-0.5, 0},          {-1.5, -2},        {-2.5, -2},
                          {2147483647.4, INT32_MAX}, {2147483647.5, INT32_MIN}, {-2147483648.4, INT32_MIN},
                          {-2147483648.6, INT32_MIN}, {1e300, INT32_MIN}, {std::nan(""), INT32_MIN}};
    for (const Case& c : cases) {
        // Two doubles fill only the two low lanes of the result; the upper two must come back as
        // zero, not as leftovers.
        const I4 r = Round(D2{c.in, -c.in});
        EXPECT_EQ(c.out, r[0]) << c.in;
        EXPECT_EQ(0, r[2]);
        EXPECT_EQ(0, r[3]);
    }
    EXPECT_EQ(-2, Round(D2{-1.5, 0.0})[0]);
    EXPECT_EQ(INT32_MIN + 0, Round(D2{-2147483648.0, 0.0})[0]);
    EXPECT_EQ(4, RoundToInt64(4.5));
    EXPECT_EQ(-4, RoundToInt64(-3.5));
}

TEST(Simd, FloorOfLanes) {
    // Floor and truncation part on negative fractions: -0.5 gives -1 here, where cutting the
    // fraction off would give 0.
    const I4 f = Floor(F4{-0.5f, 2.0f, -3.0f, 1e9f});
    EXPECT_EQ(-1, f[0]);
    EXPECT_EQ(2, f[1]);
    EXPECT_EQ(-3, f[2]);
    EXPECT_EQ(1000000000, f[3]);
    const I8 g = Floor(F8{-0.25f, 0.25f, -7.5f, 7.5f, -1.0f, 65535.5f, -65536.5f, 0.0f});
    const int32_t expected[8] = {-1, 0, -8, 7, -1, 65535, -65537, 0};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(expected[k], g[k]);
}

TEST(Simd, MaxTakesTheSecondOperandOnNaN) {
    // Max behaves as a > b ? a : b. A comparison with NaN is false, so lane 0 gives 3 and lane 1
    // the NaN from b; swapping the operands would change both.
    const F4 a{kNaN, 1.0f, 2.0f, -0.0f}, b{3.0f, kNaN, 1.0f, 0.0f};
    const F4 m = Max(a, b);
    EXPECT_EQ(3.0f, m[0]);
    EXPECT_TRUE(std::isnan(m[1]));
    EXPECT_EQ(2.0f, m[2]);
    EXPECT_FALSE(std::signbit(m[3]));  // -0 > +0 is false: the second
    EXPECT_EQ(5, Max(S8{-3, 5}, S8{-4, 2})[1]);
    EXPECT_EQ(-3, Max(S8{-3, 5}, S8{-4, 2})[0]);
}

TEST(Simd, PacksSaturate) {
    // The first operand fills the low half of the result, the second the high half. Values that do
    // not fit stop at the nearest limit: 40000 becomes 32767 instead of wrapping.
    const S8 p = PackSigned(I4{40000, -40000, 32767, -32768}, I4{1, -1, 100000, INT32_MIN});
    const int16_t expected[8] = {32767, -32768, 32767, -32768, 1, -1, 32767, -32768};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(expected[k], p[k]);
    const C16 c = PackSigned(S8{200, -200, 127, -128, 5, -5, 0, 1000}, S8{});
    const int8_t expected_c[8] = {127, -128, 127, -128, 5, -5, 0, 127};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(expected_c[k], c[k]);
    for (int k = 8; k < 16; ++k) EXPECT_EQ(0, c[k]);
    // The input lanes are read as signed, so -1 becomes 0 and not 255, and 300 stops at 255.
    const B16 u = PackUnsigned(S8{300, -1, 255, 0, 128, -32768, 32767, 7}, S8{1, 2, 3, 4, 5, 6, 7, 8});
    const uint8_t expected_u[16] = {255, 0, 255, 0, 128, 0, 255, 7, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(expected_u[k], u[k]);
}

TEST(Simd, SignMasksAndSameBits) {
    // Bit k stands for lane k: lanes 1 and 3 are negative, which gives 0b1010.
    EXPECT_EQ(0b1010, SignMask(I4{0, -1, 5, INT32_MIN}));
    EXPECT_EQ(0b10000001, SignMask(I8{-1, 0, 0, 0, 0, 0, 0, -7}));
    C16 bytes{};
    bytes[0] = -1, bytes[9] = -128, bytes[15] = -2;
    EXPECT_EQ((1 << 0) | (1 << 9) | (1 << 15), SignMask(bytes));
    // Compares bit patterns, not values: equal NaNs match, while 0 and -0 do not. With == both
    // answers would be the other way round.
    EXPECT_EQ(0b0101, SameBits(F4{1.0f, 0.0f, kNaN, kNaN}, F4{1.0f, -0.0f, kNaN, 1.0f}));
    EXPECT_EQ(0b01, SameBits(F2{2.0f, 0.0f}, F2{2.0f, -0.0f}));
}

TEST(Simd, SixteenBitLanesWrap) {
    const S8 a = AddWrap(S8{32767, -32768}, S8{1, -1});
    EXPECT_EQ(-32768, a[0]);
    EXPECT_EQ(32767, a[1]);
    // 300 * 300 is 90000; the low 16 bits are 90000 - 65536 = 24464.
    EXPECT_EQ(static_cast<int16_t>(300 * 300), MulWrap(S8{300}, S8{300})[0]);
    // The shift brings in a zero at the top, turning 0xFFFF into 0x7FFF; an arithmetic shift would
    // leave -1.
    EXPECT_EQ(0x7FFF, ShiftRightLogical(S8{-1}, 1)[0]);
    EXPECT_EQ(-16, ShiftLeft(S8{-1}, 4)[0]);
}

TEST(Simd, TransposeAndLanes) {
    F4 a{0, 1, 2, 3}, b{4, 5, 6, 7}, c{8, 9, 10, 11}, d{12, 13, 14, 15};
    // Works in place on its four arguments: a, which held 0 to 3, ends as 0, 4, 8, 12.
    Transpose(a, b, c, d);
    const F4 rows[4] = {a, b, c, d};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(static_cast<float>(4 * k + r), rows[r][k]);
    // Picks lane 2 of each operand and widens it, giving 2 and 6.
    const D2 pair = DoubleLanes<2>(F4{0, 1, 2, 3}, F4{4, 5, 6, 7});
    EXPECT_EQ(2.0, pair[0]);
    EXPECT_EQ(6.0, pair[1]);
    const float two[3] = {0.1f, -3.5f, 9.0f};
    // Starts at the second of three floats, so a load of more than two would run past the array.
    const D2 loaded = LoadDoubles(two + 1);
    EXPECT_EQ(-3.5, loaded[0]);
    EXPECT_EQ(9.0, loaded[1]);
    const F4 joined = Join(F2{1, 2}, F2{3, 4});
    EXPECT_EQ(3.0f, joined[2]);
    EXPECT_EQ(9.0f, LargestLane(F4{-20.0f, 9.0f, 1.0f, 3.0f}));
}

// The float operations are single IEEE roundings: no fused multiply-add
// (a * b + c with a product that is not exact shows it).
TEST(Simd, NoFusedMultiplyAdd) {
    // Volatile keeps the compiler from working the product out beforehand. The exact square is 1 +
    // 2^-11 + 2^-24; rounding drops the last term and the sum is 0, while a fused operation would
    // leave 2^-24.
    volatile float va = 1.0f + 0x1p-12f, vc = -(1.0f + 0x1p-11f);
    const F4 a = Splat<F4>(va), c = Splat<F4>(vc);
    const F4 r = a * a + c;
    const float expected = va * va;  // rounded: 1 + 2^-11 (the 2^-24 is lost)
    EXPECT_EQ(expected + vc, r[0]);
    EXPECT_EQ(0.0f, r[0]);
    // The same in double: the square's 2^-60 term is lost in rounding, and a fused operation would
    // keep it.
    const D2 da = Splat<D2>(1.0 + 0x1p-30), dc = Splat<D2>(-(1.0 + 0x1p-29));
    EXPECT_EQ(0.0, (da * da + dc)[1]);
    EXPECT_EQ(2.0f, Sqrt(Splat<F4>(4.0f))[3]);
}

TEST(Simd, BlendStoreKeepsTheOtherBytes) {
    uint8_t frame[32];
    for (int k = 0; k < 32; ++k) frame[k] = static_cast<uint8_t>(k);
    // Five bytes from offset 3 change positions 3 to 7. The vector is 16 bytes wide, so the loop
    // also checks that the bytes after them keep their values.
    BlendStore(frame, 3, Splat<B16>(200), FirstBytes(5));
    for (int k = 0; k < 32; ++k) EXPECT_EQ(k >= 3 && k < 8 ? 200 : k, frame[k]) << k;
    // A mask of no bytes must leave even the first byte alone.
    BlendStore(frame, 0, Splat<B16>(9), FirstBytes(0));
    EXPECT_EQ(0, frame[0]);
}

}  // namespace
}  // namespace vx::simd
#else
// Without a vector backend the tests above are not compiled; this one leaves a visible skip in
// their place.
TEST(Simd, NoFastPathInThisBuild) { GTEST_SKIP() << "no vector backend"; }
#endif
