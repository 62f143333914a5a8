// The fast path's one vector vocabulary: GCC vector types, which compile to
// SSE2 everywhere and to AVX2 in the clones that VX_VECTOR_CLONES asks for,
// and the few SSE2 helpers the span loops share. Every lane operation is a
// correctly rounded IEEE operation, as the scalar one would be.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>

// An AVX2 build of a function beside the baseline one, chosen at load time.
#if defined(__x86_64__) && !defined(VX_VECTOR_CLONES)
#define VX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#elif !defined(VX_VECTOR_CLONES)
#define VX_VECTOR_CLONES
#endif

namespace vx::simd {

typedef int32_t I4 __attribute__((vector_size(16)));
typedef float F4 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));
typedef int64_t L4 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef float F8 __attribute__((vector_size(32)));
typedef int16_t S8 __attribute__((vector_size(16)));

template <class V, class T>
[[gnu::always_inline]] inline V Load(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T, class V>
[[gnu::always_inline]] inline void Store(T* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

// Mask lanes are all ones or all zeros.
[[gnu::always_inline]] inline I4 Select(I4 mask, I4 yes, I4 no) { return (mask & yes) | (~mask & no); }
[[gnu::always_inline]] inline D4 Select(L4 mask, D4 yes, D4 no) {
    return std::bit_cast<D4>((mask & std::bit_cast<L4>(yes)) | (~mask & std::bit_cast<L4>(no)));
}
[[gnu::always_inline]] inline D4 Magnitude(D4 v) { return std::bit_cast<D4>(std::bit_cast<L4>(v) & INT64_MAX); }
[[gnu::always_inline]] inline D4 Splat(double v) { return D4{v, v, v, v}; }
[[gnu::always_inline]] inline D4 Double(I4 v) { return __builtin_convertvector(v, D4); }
[[gnu::always_inline]] inline D4 Double(F4 v) { return __builtin_convertvector(v, D4); }
[[gnu::always_inline]] inline F4 Float(D4 v) { return __builtin_convertvector(v, F4); }
[[gnu::always_inline]] inline F4 Float(I4 v) { return __builtin_convertvector(v, F4); }
// Truncation, for lanes that are whole or within the int32 range.
[[gnu::always_inline]] inline I4 Truncate(D4 v) { return __builtin_convertvector(v, I4); }

[[gnu::always_inline]] inline __m128 ToSse(F4 v) { return std::bit_cast<__m128>(v); }
[[gnu::always_inline]] inline F4 FromSse(__m128 v) { return std::bit_cast<F4>(v); }

// A bit for each lane whose two values have the same bits (so -0 and +0
// differ, and a NaN never matches).
[[gnu::always_inline]] inline int SameBits(F4 a, F4 b) {
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(ToSse(a)), _mm_castps_si128(ToSse(b)))));
}

// Floors of the four lanes, for |lane| < 2^31: truncate, then take 1 away
// where that went up.
[[gnu::always_inline]] inline __m128i FloorLanes(__m128 v) {
    const __m128i t = _mm_cvttps_epi32(v);
    return _mm_add_epi32(t, _mm_castps_si128(_mm_cmplt_ps(v, _mm_cvtepi32_ps(t))));
}

// The same for eight lanes, for |lane| < 2^31.
[[gnu::always_inline]] inline I8 Floor(F8 v) {
    const I8 t = __builtin_convertvector(v, I8);
    return t + (v < __builtin_convertvector(t, F8));
}

// A byte mask of the first n (0..16) lanes.
[[gnu::always_inline]] inline __m128i FirstBytes(uint32_t n) {
    alignas(16) static constexpr uint8_t kOnes[32] = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOnes + 16 - n));
}

// Writes the lanes of `bytes` selected by `mask` to frame[at..at+15]
// (at + 16 <= 64000): the other bytes are read and written back unchanged.
[[gnu::always_inline]] inline void BlendStore(uint8_t* frame, uint32_t at, __m128i bytes, __m128i mask) {
    __m128i* p = reinterpret_cast<__m128i*>(frame + at);
    const __m128i old = _mm_loadu_si128(p);
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(mask, bytes), _mm_andnot_si128(mask, old)));
}

}  // namespace vx::simd
