// Exact shortcuts for the fast renderer: a value computed in double (or
// float) is used only where it provably rounds the same way as the
// extended-precision evaluation of the plain code; elsewhere the caller
// falls back to that evaluation.
//
// The common argument. Let x be the exact value of an expression, X the
// plain code's extended-precision result and q our double result, with
// |X - x| <= b and |q - x| <= b, so both X and q lie within 2b of q. Every
// store rule (round to float32, round to an int16 ties-to-even, floor) is a
// monotone function R of the real value. If R(q - 2b) == R(q + 2b), R is
// constant on the interval, so R(X) == R(q). Forming q -+ 2b in double
// rounds too, by at most ulp(q) / 2 <= 2^-53 |q|; so the helpers below need
// b >= 2^-51 |q| (every caller's bound is), and then the rounded ends still
// enclose [q - b, q + b].
//
// Error of a sum of n terms (each exact, such as a product of two float32
// values, exact in double: 24 + 24 <= 53 bits) evaluated left to right in a
// format with unit roundoff u: at most gamma_n * sum|terms|, gamma_n =
// n u / (1 - n u). For n <= 4 and u = 2^-53 (double) or 2^-64 (extended)
// that is below 4.001 * 2^-53 * sum|terms| < 2^-50.9 * sum|terms|, so
// b = 2^-50 * sum|terms| covers both evaluations.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace vx::fast {

// b = kSumBound * sum|terms| for up to four exact terms added in turn.
constexpr double kSumBound = 0x1p-50;

// Float32 store of the value q approximates within b (see above). False
// when q lies too close to a point halfway between two float32 values. The
// bit patterns are compared so that -0 and +0 are told apart.
inline bool StoreF32Near(double q, double b, float& out) {
    const float lo = static_cast<float>(q - 2.0 * b);
    const float hi = static_cast<float>(q + 2.0 * b);
    if (std::bit_cast<uint32_t>(lo) != std::bit_cast<uint32_t>(hi)) return false;  // NaN too
    out = lo;
    return true;
}

// Whether sum, the double a + b, is the exact sum (its TwoSum error is 0;
// false on overflow or NaN). An exact double is rounded to float32 as the
// plain code rounds the same exact value held in extended precision, with
// no margin: this settles the sums that land on a float32 tie, which the
// margin test cannot.
inline bool SumIsExact(double a, double b, double sum) {
    const double b_part = sum - a;
    const double error = (a - (sum - b_part)) + (b - b_part);
    return error == 0.0;
}

// Round to nearest, ties to even, under the default rounding mode (the
// conversion instruction's own rounding), for |v| < 2^62.
inline int64_t RoundToInt64(double v) { return _mm_cvtsd_si64(_mm_set_sd(v)); }

// Floor, for |v| < 2^62.
inline int64_t FloorToInt64(double v) {
    const int64_t t = static_cast<int64_t>(v);  // toward zero
    return t - (static_cast<double>(t) > v);
}

// Floor of a float32 with |v| < 2^31 (every float32 that large is whole).
inline int32_t FloorToInt32(float v) {
    const int32_t t = static_cast<int32_t>(v);
    return t - (static_cast<float>(t) > v);
}

inline int16_t ClampI16(int64_t v) {
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

// StoreI16 (ties to even, clamped) of the value q approximates within b.
inline bool StoreI16Near(double q, double b, int16_t& out) {
    if (!(std::fabs(q) + 2.0 * b < 0x1p60)) return false;  // NaN, huge
    const int64_t lo = RoundToInt64(q - 2.0 * b);
    if (lo != RoundToInt64(q + 2.0 * b)) return false;
    out = ClampI16(lo);
    return true;
}

// FloorI16 (floor, clamped) of the value q approximates within b.
inline bool FloorI16Near(double q, double b, int16_t& out) {
    if (!(std::fabs(q) + 2.0 * b < 0x1p60)) return false;
    const int64_t lo = FloorToInt64(q - 2.0 * b);
    if (lo != FloorToInt64(q + 2.0 * b)) return false;
    out = ClampI16(lo);
    return true;
}

// FloorI16 of a float32 (exact: no rounding involved).
inline int16_t FloorI16F(float v) {
    if (v != v) return 0;
    if (v <= -32768.0f) return INT16_MIN;
    if (v >= 32767.0f) return INT16_MAX;
    return static_cast<int16_t>(FloorToInt32(v));
}

// A float32 sum of two float32 values. One correctly rounded float32
// addition gives the same result as the extended sum rounded to float32:
// rounding twice is harmless for a single addition, subtraction,
// multiplication, division or square root when the wide format has at
// least 2p + 2 bits (p = 24; extended has 64, double 53).
inline float AddF32(float a, float b) { return a + b; }

}  // namespace vx::fast
