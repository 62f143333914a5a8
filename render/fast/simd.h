// The fast path's one vector vocabulary. The types are GCC vector types
// (GCC and clang alike, core/vector_types.h), so lane arithmetic is written with the ordinary
// operators and compiles to SSE2 (AVX2 in the clones VX_VECTOR_CLONES asks
// for), NEON or WebAssembly SIMD. Every lane operation is a correctly
// rounded IEEE operation, as the scalar one would be, and nothing fuses
// (-ffp-contract=off). The few operations whose instructions differ
// between machines (conversions of values out of range, min and max with
// a NaN, saturating packs, sign masks) are named here with one meaning,
// x86's, on every backend; simd_test checks them. No mode or pass uses an
// intrinsic of its own.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/vector_types.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define VX_SIMD_SSE2 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define VX_SIMD_NEON 1
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define VX_SIMD_WASM 1
#endif

// An AVX2 build of a function beside the baseline one, chosen at load time.
#if defined(__x86_64__) && !defined(VX_VECTOR_CLONES)
#define VX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#elif !defined(VX_VECTOR_CLONES)
#define VX_VECTOR_CLONES
#endif

namespace vx::simd {

// Mask lanes (the results of comparisons) are all ones or all zeros. (Bit
// operations, not the vector ?:, which GCC 12 miscompiles under the
// sanitizers.)
template <class M, class V>
[[gnu::always_inline]] inline V Select(M mask, V yes, V no) {
    using Int = decltype(mask);
    return Bits<V>((mask & Bits<Int>(yes)) | (~mask & Bits<Int>(no)));
}

// |v|: the sign bit cleared (NaN stays NaN).
[[gnu::always_inline]] inline F4 Magnitude(F4 v) { return Bits<F4>(Bits<I4>(v) & INT32_MAX); }
[[gnu::always_inline]] inline D2 Magnitude(D2 v) { return Bits<D2>(Bits<L2>(v) & INT64_MAX); }
[[gnu::always_inline]] inline D4 Magnitude(D4 v) { return Bits<D4>(Bits<L4>(v) & INT64_MAX); }

namespace backend {

[[gnu::always_inline]] inline int SignMask4(I4 v) {
#if VX_SIMD_SSE2
    return _mm_movemask_ps(Bits<__m128>(v));
#elif VX_SIMD_NEON
    const U4 bits = (Bits<U4>(v) >> 31) << U4{0, 1, 2, 3};
    return static_cast<int>(vaddvq_u32(Bits<uint32x4_t>(bits)));
#elif VX_SIMD_WASM
    return static_cast<int>(wasm_i32x4_bitmask(Bits<v128_t>(v)));
#else
    int m = 0;
    for (int k = 0; k < 4; ++k) m |= (v[k] < 0) << k;
    return m;
#endif
}

[[gnu::always_inline]] inline int SignMask16(C16 v) {
#if VX_SIMD_SSE2
    return _mm_movemask_epi8(Bits<__m128i>(v));
#elif VX_SIMD_NEON
    const uint8x16_t bits = vshlq_u8(vshrq_n_u8(Bits<uint8x16_t>(v), 7),
                                     Bits<int8x16_t>(C16{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7}));
    return static_cast<int>(vaddv_u8(vget_low_u8(bits))) | (static_cast<int>(vaddv_u8(vget_high_u8(bits))) << 8);
#elif VX_SIMD_WASM
    return static_cast<int>(wasm_i8x16_bitmask(Bits<v128_t>(v)));
#else
    int m = 0;
    for (int k = 0; k < 16; ++k) m |= (v[k] < 0) << k;
    return m;
#endif
}

}  // namespace backend

// A bit for each lane whose sign bit is set, lane 0 lowest, of a vector
// of four or eight 32-bit lanes or of sixteen bytes (a mask, say, whatever
// integer type the compiler gives a comparison).
template <class V>
[[gnu::always_inline]] inline int SignMask(V v) {
    constexpr size_t kLane = sizeof(v[0]), kLanes = sizeof(V) / kLane;
    if constexpr (kLane == 4 && kLanes == 4) {
        return backend::SignMask4(Bits<I4>(v));
    } else if constexpr (kLane == 4 && kLanes == 8) {
        const I8 w = Bits<I8>(v);
        return backend::SignMask4(__builtin_shufflevector(w, w, 0, 1, 2, 3)) |
               (backend::SignMask4(__builtin_shufflevector(w, w, 4, 5, 6, 7)) << 4);
    } else {
        static_assert(kLane == 1 && kLanes == 16, "SignMask of 4 or 8 words or 16 bytes");
        return backend::SignMask16(Bits<C16>(v));
    }
}

// A bit for each lane whose two values have the same bits (so -0 and +0
// differ, and a NaN never matches).
[[gnu::always_inline]] inline int SameBits(F4 a, F4 b) { return SignMask(Bits<I4>(a) == Bits<I4>(b)); }
[[gnu::always_inline]] inline int SameBits(F2 a, F2 b) {
    const I2 same = Bits<I2>(a) == Bits<I2>(b);
    return (same[0] & 1) | (same[1] & 2);
}

// ---- Arithmetic that differs between machines ----

// x86's maxps: a where a > b, else b (so b when either is a NaN).
[[gnu::always_inline]] inline F4 Max(F4 a, F4 b) {
#if VX_SIMD_SSE2
    return Bits<F4>(_mm_max_ps(Bits<__m128>(a), Bits<__m128>(b)));
#elif VX_SIMD_WASM
    return Bits<F4>(wasm_f32x4_pmax(Bits<v128_t>(b), Bits<v128_t>(a)));  // b < a ? a : b
#else
    return Select(a > b, a, b);
#endif
}
[[gnu::always_inline]] inline S8 Max(S8 a, S8 b) {
#if VX_SIMD_SSE2
    return Bits<S8>(_mm_max_epi16(Bits<__m128i>(a), Bits<__m128i>(b)));
#else
    return Select(a > b, a, b);
#endif
}

// Correctly rounded square roots.
[[gnu::always_inline]] inline F4 Sqrt(F4 v) {
#if VX_SIMD_SSE2
    return Bits<F4>(_mm_sqrt_ps(Bits<__m128>(v)));
#elif VX_SIMD_NEON
    return Bits<F4>(vsqrtq_f32(Bits<float32x4_t>(v)));
#elif VX_SIMD_WASM
    return Bits<F4>(wasm_f32x4_sqrt(Bits<v128_t>(v)));
#else
    for (int k = 0; k < 4; ++k) v[k] = __builtin_sqrtf(v[k]);
    return v;
#endif
}

// 16-bit lanes that wrap, as the 16-bit instructions do.
[[gnu::always_inline]] inline S8 AddWrap(S8 a, S8 b) { return Bits<S8>(Bits<U8>(a) + Bits<U8>(b)); }
[[gnu::always_inline]] inline S8 MulWrap(S8 a, S8 b) { return Bits<S8>(Bits<U8>(a) * Bits<U8>(b)); }
[[gnu::always_inline]] inline S8 ShiftLeft(S8 v, int n) { return Bits<S8>(Bits<U8>(v) << n); }
// Logical: zeros come in from the top.
[[gnu::always_inline]] inline S8 ShiftRightLogical(S8 v, int n) { return Bits<S8>(Bits<U8>(v) >> n); }

// ---- Conversions ----

[[gnu::always_inline]] inline D4 Double(I4 v) { return __builtin_convertvector(v, D4); }
[[gnu::always_inline]] inline D4 Double(F4 v) { return __builtin_convertvector(v, D4); }
[[gnu::always_inline]] inline D2 Double(F2 v) { return __builtin_convertvector(v, D2); }
[[gnu::always_inline]] inline F4 Float(D4 v) { return __builtin_convertvector(v, F4); }
[[gnu::always_inline]] inline F2 Float(D2 v) { return __builtin_convertvector(v, F2); }
[[gnu::always_inline]] inline F4 Float(I4 v) { return __builtin_convertvector(v, F4); }

// x86's cvttps2dq: toward zero; a lane outside the int32 range or NaN
// gives INT32_MIN (NEON would saturate, WebAssembly too).
[[gnu::always_inline]] inline I4 Truncate(F4 v) {
#if VX_SIMD_SSE2
    return Bits<I4>(_mm_cvttps_epi32(Bits<__m128>(v)));
#elif VX_SIMD_WASM
    const v128_t fits = wasm_f32x4_lt(wasm_f32x4_abs(Bits<v128_t>(v)), wasm_f32x4_splat(0x1p31f));
    return Bits<I4>(wasm_v128_bitselect(wasm_i32x4_trunc_sat_f32x4(Bits<v128_t>(v)), wasm_i32x4_splat(INT32_MIN), fits));
#else
    const I4 fits = (v >= -0x1p31f) & (v < 0x1p31f);  // false for NaN
    return Select(fits, __builtin_convertvector(Select(fits, v, F4{}), I4), Splat<I4>(INT32_MIN));
#endif
}
// Toward zero, for lanes that are whole or within the int32 range.
[[gnu::always_inline]] inline I4 Truncate(D4 v) { return __builtin_convertvector(v, I4); }

// x86's cvtpd2dq: to nearest, ties to even, into lanes 0 and 1 (lanes 2
// and 3 are 0); a lane outside the int32 range or NaN gives INT32_MIN.
[[gnu::always_inline]] inline I4 Round(D2 v) {
#if VX_SIMD_SSE2
    return Bits<I4>(_mm_cvtpd_epi32(Bits<__m128d>(v)));
#elif VX_SIMD_WASM
    // -2^31 itself fits, and is INT32_MIN either way.
    const v128_t r = wasm_f64x2_nearest(Bits<v128_t>(v));
    const v128_t fits = wasm_f64x2_lt(wasm_f64x2_abs(r), wasm_f64x2_splat(0x1p31));
    const v128_t lanes = wasm_i32x4_shuffle(fits, wasm_i32x4_splat(0), 0, 2, 4, 4);
    return Bits<I4>(wasm_v128_bitselect(wasm_i32x4_trunc_sat_f64x2_zero(r), wasm_i32x4_make(INT32_MIN, INT32_MIN, 0, 0),
                                        lanes));
#else
    const D2 r = {__builtin_rint(v[0]), __builtin_rint(v[1])};
    const L2 fits = (r >= -0x1p31) & (r <= 0x1p31 - 1);  // false for NaN
    const I2 whole = Select(__builtin_convertvector(fits, I2), __builtin_convertvector(Select(fits, r, D2{}), I2),
                            I2{INT32_MIN, INT32_MIN});
    return __builtin_shufflevector(whole, I2{}, 0, 1, 2, 3);
#endif
}

// Floors of the four lanes, for |lane| < 2^31: truncate, then take 1 away
// where that went up.
[[gnu::always_inline]] inline I4 Floor(F4 v) {
    const I4 t = Truncate(v);
    return t + (v < Float(t));
}
// The same for eight lanes, for |lane| < 2^31.
[[gnu::always_inline]] inline I8 Floor(F8 v) {
    const I8 t = __builtin_convertvector(v, I8);
    return t + (v < __builtin_convertvector(t, F8));
}

// Round to nearest, ties to even, under the default rounding mode, for
// |v| < 2^62.
[[gnu::always_inline]] inline int64_t RoundToInt64(double v) {
#if VX_SIMD_SSE2
    return _mm_cvtsd_si64(_mm_set_sd(v));
#else
    return static_cast<int64_t>(__builtin_rint(v));
#endif
}

// ---- Narrowing with saturation (x86's packs and packus) ----

template <class V, class T>
[[gnu::always_inline]] inline V Clamp(V v, T low, T high) {
    const V lo = Splat<V>(low), hi = Splat<V>(high);
    v = Select(v < lo, lo, v);
    return Select(v > hi, hi, v);
}

// a's lanes then b's, each held to int16.
[[gnu::always_inline]] inline S8 PackSigned(I4 a, I4 b) {
#if VX_SIMD_SSE2
    return Bits<S8>(_mm_packs_epi32(Bits<__m128i>(a), Bits<__m128i>(b)));
#elif VX_SIMD_NEON
    return Bits<S8>(vcombine_s16(vqmovn_s32(Bits<int32x4_t>(a)), vqmovn_s32(Bits<int32x4_t>(b))));
#elif VX_SIMD_WASM
    return Bits<S8>(wasm_i16x8_narrow_i32x4(Bits<v128_t>(a), Bits<v128_t>(b)));
#else
    const S4 lo = __builtin_convertvector(Clamp(a, INT16_MIN, INT16_MAX), S4);
    const S4 hi = __builtin_convertvector(Clamp(b, INT16_MIN, INT16_MAX), S4);
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
#endif
}
// a's lanes then b's, each held to int8.
[[gnu::always_inline]] inline C16 PackSigned(S8 a, S8 b) {
#if VX_SIMD_SSE2
    return Bits<C16>(_mm_packs_epi16(Bits<__m128i>(a), Bits<__m128i>(b)));
#elif VX_SIMD_NEON
    return Bits<C16>(vcombine_s8(vqmovn_s16(Bits<int16x8_t>(a)), vqmovn_s16(Bits<int16x8_t>(b))));
#elif VX_SIMD_WASM
    return Bits<C16>(wasm_i8x16_narrow_i16x8(Bits<v128_t>(a), Bits<v128_t>(b)));
#else
    const C8 lo = __builtin_convertvector(Clamp(a, INT8_MIN, INT8_MAX), C8);
    const C8 hi = __builtin_convertvector(Clamp(b, INT8_MIN, INT8_MAX), C8);
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
#endif
}
// a's lanes then b's, each held to 0..255.
[[gnu::always_inline]] inline B16 PackUnsigned(S8 a, S8 b) {
#if VX_SIMD_SSE2
    return Bits<B16>(_mm_packus_epi16(Bits<__m128i>(a), Bits<__m128i>(b)));
#elif VX_SIMD_NEON
    return Bits<B16>(vcombine_u8(vqmovun_s16(Bits<int16x8_t>(a)), vqmovun_s16(Bits<int16x8_t>(b))));
#elif VX_SIMD_WASM
    return Bits<B16>(wasm_u8x16_narrow_i16x8(Bits<v128_t>(a), Bits<v128_t>(b)));
#else
    const B8 lo = __builtin_convertvector(Clamp(a, 0, 255), B8);
    const B8 hi = __builtin_convertvector(Clamp(b, 0, 255), B8);
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
#endif
}

// ---- Rearranging ----

// Rows a, b, c, d become columns: a = (a0, b0, c0, d0), and so on.
[[gnu::always_inline]] inline void Transpose(F4& a, F4& b, F4& c, F4& d) {
    const F4 ab_lo = __builtin_shufflevector(a, b, 0, 4, 1, 5), ab_hi = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const F4 cd_lo = __builtin_shufflevector(c, d, 0, 4, 1, 5), cd_hi = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(ab_lo, cd_lo, 0, 1, 4, 5);
    b = __builtin_shufflevector(ab_lo, cd_lo, 2, 3, 6, 7);
    c = __builtin_shufflevector(ab_hi, cd_hi, 0, 1, 4, 5);
    d = __builtin_shufflevector(ab_hi, cd_hi, 2, 3, 6, 7);
}

// Two floats from p (no alignment needed), as doubles.
[[gnu::always_inline]] inline D2 LoadDoubles(const float* p) {
#if VX_SIMD_SSE2
    return Bits<D2>(_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))));
#else
    return Double(Load<F2>(p));
#endif
}

// Lane k of a and of b, as doubles.
template <int k>
[[gnu::always_inline]] inline D2 DoubleLanes(F4 a, F4 b) {
#if VX_SIMD_SSE2
    return Bits<D2>(_mm_cvtps_pd(Bits<__m128>(F4(__builtin_shufflevector(a, b, k, k + 4, k, k + 4)))));
#else
    return Double(F2(__builtin_shufflevector(a, b, k, k + 4)));
#endif
}

// a's lanes, then b's.
[[gnu::always_inline]] inline F4 Join(F2 a, F2 b) { return __builtin_shufflevector(a, b, 0, 1, 2, 3); }
// The largest lane, as Max folds it.
[[gnu::always_inline]] inline float LargestLane(F4 v) {
    v = Max(v, __builtin_shufflevector(v, v, 2, 3, 0, 1));
    v = Max(v, __builtin_shufflevector(v, v, 1, 0, 3, 2));
    return v[0];
}

// ---- Bytes of the frame ----

// A byte mask of the first n (0..16) lanes.
[[gnu::always_inline]] inline B16 FirstBytes(uint32_t n) {
    alignas(16) static constexpr uint8_t kOnes[32] = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return Load<B16>(kOnes + 16 - n);
}

// Writes the lanes of `bytes` selected by `mask` to frame[at..at+15]
// (at + 16 <= 64000): the other bytes are read and written back unchanged.
[[gnu::always_inline]] inline void BlendStore(uint8_t* frame, uint32_t at, B16 bytes, B16 mask) {
    const B16 old = Load<B16>(frame + at);
    Store(frame + at, (mask & bytes) | (~mask & old));
}

}  // namespace vx::simd
