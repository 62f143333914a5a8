// Included before every source of the web build: what emscripten's libc++
// (13) lacks and the shared code uses, and faster stand-ins for the SSE2
// conversions that emscripten emulates a lane at a time through libm.
#pragma once

#ifdef __cplusplus
#include <version>
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
#include <type_traits>
namespace std {
// std::bit_cast arrived in libc++ 14; the compiler's builtin is the same thing.
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>);
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
#endif

#if defined(__wasm_simd128__) && defined(__SSE2__)
#include <emmintrin.h>
#include <stdint.h>
#include <wasm_simd128.h>

// The x86 results exactly: lanes that are NaN or outside the int32 range
// give the "integer indefinite" 0x80000000.
static __inline__ __m128i __attribute__((__always_inline__, __nodebug__)) vx_cvttps_epi32(__m128 a) {
    const v128_t in_range = wasm_f32x4_lt(wasm_f32x4_abs((v128_t)a), wasm_f32x4_splat(2147483648.0f));
    return (__m128i)wasm_v128_bitselect(wasm_i32x4_trunc_sat_f32x4((v128_t)a), wasm_i32x4_splat(INT32_MIN), in_range);
}
// Round to nearest even; the upper two lanes are 0.
static __inline__ __m128i __attribute__((__always_inline__, __nodebug__)) vx_cvtpd_epi32(__m128d a) {
    const v128_t r = wasm_f64x2_nearest((v128_t)a);
    const v128_t in_range = wasm_f64x2_lt(wasm_f64x2_abs(r), wasm_f64x2_splat(2147483648.0));
    const v128_t lanes = wasm_i32x4_shuffle(in_range, wasm_i32x4_splat(0), 0, 2, 4, 4);
    return (__m128i)wasm_v128_bitselect(wasm_i32x4_trunc_sat_f64x2_zero(r),
                                        wasm_i32x4_make(INT32_MIN, INT32_MIN, 0, 0), lanes);
}
static __inline__ long long __attribute__((__always_inline__, __nodebug__)) vx_cvtsd_si64(__m128d a) {
    const double r = __builtin_rint(a[0]);
    return r >= -9223372036854775808.0 && r < 9223372036854775808.0 ? (long long)r : INT64_MIN;
}
#define _mm_cvttps_epi32 vx_cvttps_epi32
#define _mm_cvtpd_epi32 vx_cvtpd_epi32
#define _mm_cvtsd_si64 vx_cvtsd_si64
#endif
