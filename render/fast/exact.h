// Exact shortcuts for the fast path: a value computed in double (or float)
// is used only where it provably rounds the same way as the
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
//
// A single float32 addition, subtraction, multiplication, division or
// square root of float32 values gives the extended result rounded to
// float32: rounding twice is harmless when the wide format has at least
// 2p + 2 bits (p = 24; extended has 64, double 53).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/scene_state.h"
#include "render/fast/simd.h"
#include "render/triangle_scan.h"

namespace vx::fast {

// b = kSumBound * sum|terms| for up to four exact terms added in turn.
constexpr double kSumBound = 0x1p-50;

// R(q - 2b) and R(q + 2b) have the same bits: R of the value that q
// approximates within b is decided, and is out.
template <class T, class Round>
[[gnu::always_inline]] inline bool RoundsAlike(double q, double b, Round round, T& out) {
    const T lo = round(q - 2.0 * b), hi = round(q + 2.0 * b);
    if constexpr (sizeof(T) == 4) {
        if (std::bit_cast<uint32_t>(lo) != std::bit_cast<uint32_t>(hi)) return false;  // NaN too
    } else if (lo != hi) {
        return false;
    }
    out = lo;
    return true;
}

using simd::RoundToInt64;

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

// The three stores of the plain code, of the value q approximates within b;
// false where q alone does not decide them.
inline bool StoreF32Near(double q, double b, float& out) {
    return RoundsAlike(q, b, [](double v) { return static_cast<float>(v); }, out);
}
inline bool StoreI16Near(double q, double b, int16_t& out) {
    int64_t v;
    if (!(std::fabs(q) + 2.0 * b < 0x1p60) || !RoundsAlike(q, b, RoundToInt64, v)) return false;  // NaN, huge
    out = ClampI16(v);
    return true;
}
inline bool FloorI16Near(double q, double b, int16_t& out) {
    int64_t v;
    if (!(std::fabs(q) + 2.0 * b < 0x1p60) || !RoundsAlike(q, b, FloorToInt64, v)) return false;
    out = ClampI16(v);
    return true;
}

// FloorI16 of a float32 (exact: no rounding involved).
inline int16_t FloorI16F(float v) {
    if (v != v) return 0;
    if (v <= -32768.0f) return INT16_MIN;
    if (v >= 32767.0f) return INT16_MAX;
    return static_cast<int16_t>(FloorToInt32(v));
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

// ---- Steps of the values carried along edges and across rows ----

inline double Magnitude(double v) { return std::fabs(v); }
inline simd::D4 Magnitude(simd::D4 v) { return simd::Magnitude(v); }

// 1 / rows for the row counts of a part (1..200 K), rounded once.
struct Reciprocals {
    double of[kMaxDetail * kScreenHeight + 1];
    constexpr Reciprocals() : of{} {
        for (int r = 1; r <= kMaxDetail * kScreenHeight; ++r) of[r] = 1.0 / r;
    }
};
inline constexpr Reciprocals kReciprocals;

// An estimate q of a value and the bound b of both its errors.
template <class D>
struct Near {
    D q, bound;
};

// (to - from) / rows, as (to - from) * (1 / rows): three roundings, so the
// double result errs by at most 3.001 * 2^-53 |q| and the extended one by
// less; b = 2^-50 |q|. D is double or a vector of doubles.
template <class D>
[[gnu::always_inline]] inline Near<D> EdgeStepNear(D from, D to, int rows) {
    const D q = (to - from) * kReciprocals.of[rows];
    return {q, Magnitude(q) * 0x1p-50};
}

// ((a - c) + (b - a) f) / w, the change per pixel of a value carried
// across a row, as a product with r = 1 / w: six roundings (the
// reciprocal's included), each of at most 2^-53 of a partial result at
// most K = (|a - c| + |b - a| f) / |w| (times 1 + 5u) in magnitude: the
// double result errs by at most 6.01 * 2^-53 K, the extended one by less;
// b = 2^-49 K.
template <class D>
[[gnu::always_inline]] inline Near<D> RowGradientNear(D a, D b, D c, double f, double r) {
    const D d1 = a - c, d2 = b - a;
    return {(d1 + d2 * f) * r, (Magnitude(d1) + Magnitude(d2) * f) * (std::fabs(r) * 0x1p-49)};
}

// The float32 edge step of one value.
inline float EdgeStep(float from, float to, int rows) {
    const Near<double> n = EdgeStepNear<double>(from, to, rows);
    float out;
    return StoreF32Near(n.q, n.bound, out) ? out : EdgeValueStep(from, to, rows);
}

// Float32 stores of the lanes of a vector estimate; the lanes in `lanes`
// that it leaves undecided are taken from plain(k).
template <class Plain>
[[gnu::always_inline]] inline simd::F4 StoreF32Lanes(Near<simd::D4> n, int lanes, Plain plain) {
    const simd::D4 twice = n.bound * 2.0;
    simd::F4 out = simd::Float(n.q - twice);
    const int undecided = ~simd::SameBits(out, simd::Float(n.q + twice)) & lanes;
    if (undecided != 0) [[unlikely]]
        for (int k = 0; k < 4; ++k)
            if (undecided & (1 << k)) out[k] = plain(k);
    return out;
}

// EdgeStep and the row gradient of the lanes of point_uv rows.
[[gnu::always_inline]] inline simd::F4 EdgeSteps(simd::F4 from, simd::F4 to, int rows, int lanes) {
    return StoreF32Lanes(EdgeStepNear(simd::Double(from), simd::Double(to), rows), lanes,
                         [&](int k) { return EdgeValueStep(from[k], to[k], rows); });
}
[[gnu::always_inline]] inline simd::F4 RowGradients(simd::F4 a, simd::F4 b, simd::F4 c, float f, float w,
                                                    int lanes) {
    const Near<simd::D4> n = RowGradientNear(simd::Double(a), simd::Double(b), simd::Double(c), f, 1.0 / w);
    return StoreF32Lanes(n, lanes, [&](int k) { return StoreF32(RowGradient(a[k], b[k], c[k], f, w)); });
}

}  // namespace vx::fast
