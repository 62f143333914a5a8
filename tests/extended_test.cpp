// The software extended precision (used where long double is not x87)
// against the x87 unit itself: every operation, bit for bit, on random and
// edge-case operands.
#include <gtest/gtest.h>

#include <locale.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/extended.h"

namespace vx {
namespace {

#if !defined(__x86_64__)
TEST(Extended, NeedsTheX87UnitToCompareWith) { GTEST_SKIP() << "no x87 unit here to hold the software format against"; }
#else
static_assert(std::numeric_limits<long double>::digits == 64, "the reference is the x87 unit");

struct Bits {
    uint16_t se;
    uint64_t mant;
    bool operator==(const Bits&) const = default;
};

Bits Of(long double v) {
    Bits b{};
    std::memcpy(&b.mant, &v, 8);
    std::memcpy(&b.se, reinterpret_cast<const char*>(&v) + 8, 2);
    return b;
}
Bits Of(Extended v) { return {v.se, v.mant}; }
long double Make(uint16_t se, uint64_t mant) {
    long double v = 0;
    std::memcpy(&v, &mant, 8);
    std::memcpy(reinterpret_cast<char*>(&v) + 8, &se, 2);
    return v;
}

std::string Show(long double v) {
    const Bits b = Of(v);
    char text[96];
    std::snprintf(text, sizeof text, "%04x:%016llx (%.21Lg)", b.se, static_cast<unsigned long long>(b.mant), v);
    return text;
}

// Operands that reach every path: random bits over the whole range, the
// magnitudes the program uses, float32 and double values (their
// subnormals too), near-ties, integers, and the specials.
class Operands {
public:
    explicit Operands(uint64_t seed) : rng_(seed) {}

    long double Next() {
        const uint64_t kind = rng_() % 16;
        const uint16_t sign = (rng_() & 1) ? 0x8000 : 0;
        const uint64_t m = rng_();
        switch (kind) {
        case 0: {  // anywhere (subnormal when the exponent is 0)
            const uint16_t e = static_cast<uint16_t>(rng_() % 0x7FFF);
            return Make(sign | e, e == 0 ? m >> 1 : m | (1ull << 63));
        }
        case 1: case 2: case 3: {  // around 1
            const uint16_t e = static_cast<uint16_t>(16383 - 40 + rng_() % 80);
            return Make(sign | e, m | (1ull << 63));
        }
        case 4: {  // float32 values, subnormals, infinities and NaNs included
            const uint32_t b = static_cast<uint32_t>(m);
            float f;
            std::memcpy(&f, &b, 4);
            return f;
        }
        case 5: {  // double values
            double d;
            std::memcpy(&d, &m, 8);
            return d;
        }
        case 6: {  // few significant bits: exact sums, ties after products
            const uint16_t e = static_cast<uint16_t>(16383 - 70 + rng_() % 140);
            return Make(sign | e, (m | (1ull << 63)) & ~((1ull << (rng_() % 64)) - 1));
        }
        case 7: {  // one bit from a float32 or double tie, or next to it
            const int low = (rng_() & 1) ? 40 : 11;
            const uint64_t tie = ((m | (1ull << 63)) & ~((1ull << low) - 1)) | (1ull << (low - 1));
            const uint64_t near = tie + static_cast<uint64_t>(static_cast<int64_t>(rng_() % 3) - 1);
            const uint16_t e = static_cast<uint16_t>(16383 - 160 + rng_() % 320);
            return Make(sign | e, near);
        }
        case 8: {  // around the float32 subnormals and overflow
            const uint16_t e = static_cast<uint16_t>((rng_() & 1) ? 16383 - 152 + rng_() % 30 : 16383 + 125 + rng_() % 5);
            return Make(sign | e, m | (1ull << 63));
        }
        case 9: {  // around the double subnormals and overflow
            const uint16_t e = static_cast<uint16_t>((rng_() & 1) ? 16383 - 1077 + rng_() % 56 : 16383 + 1021 + rng_() % 5);
            return Make(sign | e, m | (1ull << 63));
        }
        case 10: {  // whole numbers and halves
            const long double v = static_cast<long double>(static_cast<int64_t>(m) >> (rng_() % 64));
            return (rng_() & 1) ? v : v + 0.5L;
        }
        case 11: {  // extended subnormals and the largest numbers
            const uint16_t e = static_cast<uint16_t>((rng_() & 1) ? rng_() % 3 : 0x7FFE - rng_() % 3);
            return Make(sign | e, e == 0 ? m >> (1 + rng_() % 63) : m | (1ull << 63));
        }
        case 12: {  // specials
            static const long double kSpecials[] = {0.0L, -0.0L, INFINITY, -INFINITY, 1.0L, -1.0L, 0.5L, 255.0L,
                                                     LDBL_MAX, LDBL_MIN, LDBL_TRUE_MIN, 32767.5L, -32768.5L};
            return kSpecials[rng_() % (sizeof kSpecials / sizeof kSpecials[0])];
        }
        case 13:  // quiet NaNs with a payload
            return Make(sign | 0x7FFF, m | (3ull << 62));
        default: {  // float32 arithmetic inputs, as the renderer's
            const float f = std::ldexp(static_cast<float>(m >> 40) / 16777216.0f, static_cast<int>(rng_() % 40) - 20);
            return sign ? -f : f;
        }
        }
    }

private:
    std::mt19937_64 rng_;
};

constexpr int kRounds = 1 << 20;

// An operation two ways: the x87 unit, and Extended.
struct BinaryCase {
    const char* name;
    std::function<long double(long double, long double)> native;
    std::function<Extended(Extended, Extended)> soft;
};

TEST(Extended, BinaryOperationsMatchTheX87Unit) {
    const BinaryCase cases[] = {
        {"+", [](long double a, long double b) { return a + b; }, [](Extended a, Extended b) { return a + b; }},
        {"-", [](long double a, long double b) { return a - b; }, [](Extended a, Extended b) { return a - b; }},
        {"*", [](long double a, long double b) { return a * b; }, [](Extended a, Extended b) { return a * b; }},
        {"/", [](long double a, long double b) { return a / b; }, [](Extended a, Extended b) { return a / b; }},
        {"fmod", [](long double a, long double b) { return fmodl(a, b); }, [](Extended a, Extended b) { return Fmod(a, b); }},
    };
    for (const BinaryCase& c : cases) {
        Operands operands(1234);
        int failures = 0;
        for (int i = 0; i < kRounds && failures < 5; ++i) {
            volatile long double a = operands.Next(), b = operands.Next();
            const long double expected = c.native(a, b);
            const Extended got = c.soft(Extended(a), Extended(b));
            // fmod's NaNs come from glibc's own arithmetic: only NaN-ness counts.
            if (std::string(c.name) == "fmod" && std::isnan(expected) && IsNan(got)) continue;
            if (Of(got) != Of(expected)) {
                ++failures;
                ADD_FAILURE() << Show(a) << " " << c.name << " " << Show(b) << ": x87 " << Show(expected)
                              << ", soft " << Show(static_cast<long double>(got));
            }
        }
    }
}

struct UnaryCase {
    const char* name;
    std::function<long double(long double)> native;
    std::function<Extended(Extended)> soft;
};

TEST(Extended, UnaryOperationsMatchTheX87Unit) {
    const UnaryCase cases[] = {
        {"sqrt", [](long double a) { return sqrtl(a); }, [](Extended a) { return Sqrt(a); }},
        {"floor", [](long double a) { return floorl(a); }, [](Extended a) { return Floor(a); }},
        {"trunc", [](long double a) { return truncl(a); }, [](Extended a) { return Trunc(a); }},
        {"rint", [](long double a) { return rintl(a); }, [](Extended a) { return RoundEven(a); }},
        {"negate", [](long double a) { return -a; }, [](Extended a) { return -a; }},
        {"via float", [](long double a) { return static_cast<long double>(static_cast<float>(a)); },
         [](Extended a) { return Extended(static_cast<float>(a)); }},
        {"via double", [](long double a) { return static_cast<long double>(static_cast<double>(a)); },
         [](Extended a) { return Extended(static_cast<double>(a)); }},
    };
    for (const UnaryCase& c : cases) {
        Operands operands(99);
        int failures = 0;
        for (int i = 0; i < kRounds && failures < 5; ++i) {
            volatile long double a = operands.Next();
            const long double expected = c.native(a);
            const Extended got = c.soft(Extended(a));
            if (Of(got) != Of(expected)) {
                ++failures;
                ADD_FAILURE() << c.name << " " << Show(a) << ": x87 " << Show(expected) << ", soft "
                              << Show(static_cast<long double>(got));
            }
        }
    }
}

TEST(Extended, ComparisonsAndIntegersMatchTheX87Unit) {
    Operands operands(7);
    std::mt19937_64 rng(8);
    int failures = 0;
    for (int i = 0; i < kRounds && failures < 5; ++i) {
        volatile long double a = operands.Next(), b = (i % 4 == 0) ? a : operands.Next();
        const Extended x(a), y(b);
        const bool same = (x < y) == (a < b) && (x <= y) == (a <= b) && (x > y) == (a > b) &&
                          (x >= y) == (a >= b) && (x == y) == (a == b) && (x != y) == (a != b) &&
                          IsNan(x) == static_cast<bool>(std::isnan(a)) &&
                          IsFinite(x) == static_cast<bool>(std::isfinite(a));
        // Casts to integers, where the value fits (elsewhere C++ leaves them undefined).
        bool cast = true;
        if (std::isfinite(a) && std::fabs(a) < 9.2e18L) cast = static_cast<int64_t>(x) == static_cast<int64_t>(a);
        if (std::isfinite(a) && std::fabs(a) < 32768.0L) cast = cast && static_cast<int16_t>(x) == static_cast<int16_t>(a);
        if (std::isfinite(a) && a > -1.0L && a < 1.8e19L) cast = cast && static_cast<uint64_t>(x) == static_cast<uint64_t>(a);
        // And from integers.
        volatile int64_t n = static_cast<int64_t>(rng()) >> (rng() % 64);
        volatile uint64_t u = rng() >> (rng() % 64);
        const bool from = Of(Extended(n)) == Of(static_cast<long double>(n)) &&
                          Of(Extended(u)) == Of(static_cast<long double>(u)) &&
                          Of(Extended(static_cast<int>(n))) == Of(static_cast<long double>(static_cast<int>(n)));
        if (!same || !cast || !from) {
            ++failures;
            ADD_FAILURE() << Show(a) << " vs " << Show(b) << " compare " << same << " cast " << cast << " from "
                          << from << " (" << n << ", " << u << ")";
        }
    }
}

TEST(Extended, FloatAndDoubleResultsMatchTheX87Unit) {
    Operands operands(3);
    std::mt19937_64 rng(4);
    int failures = 0;
    for (int i = 0; i < kRounds && failures < 5; ++i) {
        volatile long double a = operands.Next();
        const float f = static_cast<float>(a), g = static_cast<float>(Extended(a));
        const double d = static_cast<double>(a), e = static_cast<double>(Extended(a));
        if (std::memcmp(&f, &g, 4) != 0 || std::memcmp(&d, &e, 8) != 0) {
            ++failures;
            ADD_FAILURE() << Show(a) << ": float " << f << " / " << g << ", double " << d << " / " << e;
        }
        // Straight from float32 and double bits, signalling NaNs included.
        const uint64_t bits = rng();
        float bf;
        double bd;
        std::memcpy(&bf, &bits, 4);
        std::memcpy(&bd, &bits, 8);
        volatile float vf = bf;
        volatile double vd = bd;
        if (Of(Extended(static_cast<float>(vf))) != Of(static_cast<long double>(vf)) ||
            Of(Extended(static_cast<double>(vd))) != Of(static_cast<long double>(vd))) {
            ++failures;
            ADD_FAILURE() << "from bits " << std::hex << bits;
        }
    }
}

// The hand-picked cases that a wrong rounding gets wrong: ties to even in
// each direction, a carry into a new exponent, gradual underflow, overflow.
TEST(Extended, EdgeCases) {
    const long double one_ulp = 0x1p-63L;  // of 1
    struct Case {
        long double a, b;
    };
    const Case sums[] = {
        {1.0L, one_ulp / 2},                 // tie, stays even
        {1.0L + one_ulp, one_ulp / 2},       // tie, up to even
        {1.0L, one_ulp / 2 + 0x1p-130L},     // just over the tie
        {2.0L - one_ulp, one_ulp / 2},       // carries into 2
        {1.0L, -one_ulp / 4},                // below 1: the finer ulp
        {LDBL_MAX, LDBL_MAX},                // overflow
        {LDBL_TRUE_MIN, -LDBL_TRUE_MIN},     // exact zero: +0
        {-0.0L, -0.0L},
        {LDBL_MIN, -LDBL_TRUE_MIN},          // into the subnormals
        {0x1p100L, -0x1p-100L},              // far apart, borrow with a sticky tail
        {INFINITY, -INFINITY},
    };
    for (const Case& c : sums) {
        volatile long double a = c.a, b = c.b;
        EXPECT_EQ(Of(Extended(a) + Extended(b)), Of(a + b)) << Show(a) << " + " << Show(b);
        EXPECT_EQ(Of(Extended(a) - Extended(b)), Of(a - b)) << Show(a) << " - " << Show(b);
        EXPECT_EQ(Of(Extended(a) * Extended(b)), Of(a * b)) << Show(a) << " * " << Show(b);
        EXPECT_EQ(Of(Extended(a) / Extended(b)), Of(a / b)) << Show(a) << " / " << Show(b);
    }
    // float32 stores: ties, subnormal results, overflow, as the unit rounds them.
    const long double stores[] = {1.0L + 0x1p-24L, 1.0L + 0x1p-24L + 0x1p-60L, 1.0L + 3 * 0x1p-24L, 0x1p-149L * 1.5L,
                                  0x1p-150L, 0x1p-150L + 0x1p-200L, 0x1p-127L * 3, 0x1p128L * (1 - 0x1p-25L), 0x1p128L,
                                  -0x1p-160L, 160.5L, 0.1L};
    for (long double v : stores) {
        volatile long double a = v;
        const float f = static_cast<float>(a), g = static_cast<float>(Extended(a));
        EXPECT_EQ(std::memcmp(&f, &g, 4), 0) << Show(a);
    }
    // Integral rounding: ties to even, signs of zero results.
    for (long double v : {0.5L, 1.5L, 2.5L, -0.5L, -0.3L, -1.5L, 0x1p62L + 0.5L, 0x1p63L - 0.5L, -0.0L, 4503599627370495.5L}) {
        volatile long double a = v;
        EXPECT_EQ(Of(RoundEven(Extended(a))), Of(rintl(a))) << Show(a);
        EXPECT_EQ(Of(Floor(Extended(a))), Of(floorl(a))) << Show(a);
        EXPECT_EQ(Of(Trunc(Extended(a))), Of(truncl(a))) << Show(a);
    }
    // Conversions from long double literals keep every bit.
    EXPECT_EQ(Of(Extended(0.1L)), Of(0.1L));
    EXPECT_EQ(Of(Extended(-32768.0L)), Of(-32768.0L));
}

// Operands near the corners of the fast paths: square roots of perfect
// squares and their neighbours (the integer root's corrections), the
// largest significands, quotients just off a whole number of places, and
// sums whose alignment crosses the 64- and 128-bit word boundaries.
TEST(Extended, FastPathCornersMatchTheX87Unit) {
    std::mt19937_64 rng(21);
    int failures = 0;
    const auto check = [&](const char* what, long double a, long double b, long double expected, Extended got) {
        if (Of(got) != Of(expected) && ++failures <= 5)
            ADD_FAILURE() << what << " " << Show(a) << ", " << Show(b) << ": x87 " << Show(expected) << ", soft "
                          << Show(static_cast<long double>(got));
    };
    for (int i = 0; i < 200000; ++i) {
        // r^2 + delta as a significand (2^126 <= n < 2^128 for r >= 2^63).
        const uint64_t r = rng() | (1ull << 63);
        const unsigned __int128 n = static_cast<unsigned __int128>(r) * r;
        const int delta = static_cast<int>(rng() % 5) - 2;
        const unsigned __int128 nd = n + static_cast<unsigned __int128>(static_cast<__int128>(delta));
        const int shift = (nd >> 127) ? 64 : 63;
        const uint64_t m = static_cast<uint64_t>(nd >> shift);
        const uint16_t e = static_cast<uint16_t>(16383 - 20 + rng() % 40);
        volatile long double v = Make(e, m | (1ull << 63));
        check("sqrt", v, v, sqrtl(v), Sqrt(Extended(v)));
        volatile long double top = Make(e, ~0ull - rng() % 4);
        check("sqrt", top, top, sqrtl(top), Sqrt(Extended(top)));
        // a = b q for a short q, then one place off either way.
        const long double b = Make(static_cast<uint16_t>(16383 - 10 + rng() % 20), rng() | (1ull << 63));
        const long double q = static_cast<long double>(rng() >> (rng() % 64) | 1);
        volatile long double a = b * q;
        volatile long double vb = b;
        for (const long double x : {static_cast<long double>(a), nextafterl(a, 0), nextafterl(a, INFINITY)})
            check("/", x, vb, x / vb, Extended(x) / Extended(vb));
        // Sums whose smaller operand is 62 to 130 places below the larger.
        const int gap = 62 + static_cast<int>(rng() % 69);
        volatile long double big = Make(static_cast<uint16_t>(16383 + (rng() & 0x8000 ? 0x8000 : 0)), rng() | (1ull << 63));
        volatile long double small = Make(static_cast<uint16_t>((16383 - gap) | (rng() & 1 ? 0x8000 : 0)),
                                          (rng() | (1ull << 63)) & ~((1ull << (rng() % 64)) - 1));
        check("+", big, small, big + small, Extended(big) + Extended(small));
        check("-", big, small, big - small, Extended(big) - Extended(small));
    }
    EXPECT_EQ(failures, 0);
}

// Decimal text: the object reader's slow path, which glibc's strtold gives
// correctly rounded on this machine.
TEST(Extended, DecimalTextMatchesStrtold) {
    const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::mt19937_64 rng(11);
    std::vector<std::string> texts = {
        "0", "-0", "1", "0.1", "123456789012345678901234567890", "1e4932", "1.18973149535723176502e4932",
        "1.18973149535723176508e4932", "1e4933", "3.6e-4951", "1.8e-4951", "1.9e-4951", "1e-4952", "1e-5000",
        "4.9406564584124654e-324", "2.2250738585072014e-308", "1.00000000000000000005421010862427522170037264",
        "1.000000000000000000054210108624275221700372640043497085571289062", "-00000.0000123e+0005",
        "12345678901234567890123e-30", "1e999999999999", "1e-999999999999", "7.", ".5", "1e", "1e+",
    };
    for (int i = 0; i < 50000; ++i) {
        std::string t = (rng() & 1) ? "-" : "";
        const int digits = 1 + static_cast<int>(rng() % 45);
        const int point = static_cast<int>(rng() % (digits + 1));
        for (int k = 0; k < digits; ++k) {
            if (k == point) t += '.';
            t += static_cast<char>('0' + ((k == 0 && rng() % 3 == 0) ? 0 : rng() % 10));
        }
        if (rng() % 3 != 0) t += "e" + std::to_string(static_cast<int>(rng() % 9900) - 4950);
        texts.push_back(t);
    }
    // Exact halfway values between neighbours, and their neighbours in text.
    for (int i = 0; i < 5000; ++i) {
        const long double base = Make(static_cast<uint16_t>(16383 - 80 + rng() % 160), rng() | (1ull << 63));
        const long double next = nextafterl(base, INFINITY);
        // The midpoint needs 65 bits: binary128 holds it, and prints it
        // exactly in 200 digits, or just off it in 40.
        const _Float128 mid = static_cast<_Float128>(base) + (static_cast<_Float128>(next) - base) / 2;
        char text[256];
        strfromf128(text, sizeof text, "%.200g", mid);
        texts.push_back(text);
        strfromf128(text, sizeof text, "%.40g", mid);
        texts.push_back(text);
    }
    int failures = 0;
    for (const std::string& t : texts) {
        const long double expected = strtold_l(t.c_str(), nullptr, c_locale);
        const Extended got = ParseDecimalExtended(t);
        if (Of(got) != Of(expected) && ++failures <= 5)
            ADD_FAILURE() << "\"" << t << "\": strtold " << Show(expected) << ", ours " << Show(static_cast<long double>(got));
    }
    EXPECT_EQ(failures, 0);
    freelocale(c_locale);
}

#endif

}  // namespace
}  // namespace vx
