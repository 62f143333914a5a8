// Store rules shared by every subsystem: how a wide intermediate becomes a
// float32, an int16 or a byte, and the explicit 16- and 8-bit wrap-arounds.
// The pixels depend on these exact roundings, so nothing re-derives them.
#pragma once

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#if !defined(__x86_64__)
#include "core/extended.h"
#endif

namespace vx {

// Every float and double operation must round to its own type; excess
// precision (the x87 stack of 32-bit x86) would change the pixels.
static_assert(FLT_EVAL_METHOD == 0, "float and double arithmetic must be evaluated in their own types");

#if defined(__x86_64__)
// "Extended precision" is exactly the x87 80-bit format: a 64-bit
// significand, a 15-bit exponent, one rounding to nearest even per
// operation. On x86-64 that is long double; elsewhere (below) software.
using ext = long double;
static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
              "ext must be the x87 80-bit extended format (64-bit significand, 15-bit exponent): "
              "build with GCC's default long double on x86-64, not -mlong-double-64 or -mlong-double-128");

// Round to nearest, ties to even, under the default rounding mode. rintl
// gives the same value as nearbyintl (it may only raise the inexact flag,
// which nothing reads) and compiles to one instruction.
inline ext RoundEven(ext v) { return std::rintl(v); }

// The functions of ext, named once so that the software format (below)
// can stand in for them.
inline bool IsNan(ext v) { return std::isnan(v); }
inline ext Floor(ext v) { return std::floor(v); }
inline ext Trunc(ext v) { return std::trunc(v); }
inline ext Sqrt(ext v) { return std::sqrt(v); }
inline ext Fmod(ext x, ext y) { return std::fmod(x, y); }
#else
// Where long double is another format (binary128 on arm64 and WebAssembly),
// the x87 format in software, with the same functions: rounding at 113 bits
// gives other results in rare cases (fast_path_test's EveryBuild tests).
#define VX_SOFT_EXTENDED 1
using ext = Extended;
#endif

// Round a wide value to float32 (one rounding, to nearest even).
inline float StoreF32(ext v) { return static_cast<float>(v); }

// An integral long double that fits 32 bits, converted through double: exact,
// and it avoids the x87 control-word switch that a direct conversion costs
// (about 75 ns a value on this machine).
inline int32_t IntegralToInt(ext integral) { return static_cast<int32_t>(static_cast<double>(integral)); }

// An integral value into int16, clamped into range (a conversion out of
// range would be undefined).
inline int16_t ClampIntegralToI16(ext r) {
    if (r < -32768.0L) return INT16_MIN;
    if (r > 32767.0L) return INT16_MAX;
    return static_cast<int16_t>(IntegralToInt(r));
}

// Ties-to-even into int16. A value that does not fit is clamped into range
// (a conversion out of range would be undefined); NaN gives 0.
inline int16_t StoreI16(ext v) {
    if (IsNan(v)) return 0;
    return ClampIntegralToI16(RoundEven(v));
}

// Ties-to-even into a byte, clamped into 0..255; NaN gives 0.
inline uint8_t StoreByte(ext v) {
    if (IsNan(v)) return 0;
    ext r = RoundEven(v);
    if (r < 0.0L) return 0;
    if (r > 255.0L) return 255;
    return static_cast<uint8_t>(IntegralToInt(r));
}

// Floor into int16, clamped into range; NaN gives 0.
inline int16_t FloorI16(ext v) {
    if (IsNan(v)) return 0;
    return ClampIntegralToI16(Floor(v));
}

// Truncation toward zero into int16, clamped; NaN gives 0.
inline int16_t TruncI16(ext v) {
    if (IsNan(v)) return 0;
    return ClampIntegralToI16(Trunc(v));
}

// Floor as a 64-bit value when it fits the 32-bit range; false otherwise
// (or for NaN), so callers can treat such a value as "no position".
inline bool FloorFits32(ext v, int64_t& out) {
    if (!(v >= -2147483648.0L && v < 2147483648.0L)) return false;
    out = static_cast<int64_t>(static_cast<double>(Floor(v)));
    return true;
}

// Explicit wrap-arounds (well defined in C++20).
inline int16_t Wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
inline uint16_t WrapU16(int64_t v) { return static_cast<uint16_t>(v); }
inline uint8_t Wrap8(int64_t v) { return static_cast<uint8_t>(v); }

}  // namespace vx
