// The lane types of the vector code, GCC vector types (GCC and clang
// alike), and moving them to and from memory. They compile to whatever
// vector unit the target has, or to scalar code, with no intrinsic: the
// fast renderer's vocabulary (render/fast/simd.h) builds on them, and the
// layers below it use them directly.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vx::simd {

typedef int32_t I2 __attribute__((vector_size(8)));
typedef float F2 __attribute__((vector_size(8)));
typedef double D2 __attribute__((vector_size(16)));
typedef int64_t L2 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef uint32_t U4 __attribute__((vector_size(16)));
typedef float F4 __attribute__((vector_size(16)));
typedef int16_t S4 __attribute__((vector_size(8)));
typedef int16_t S8 __attribute__((vector_size(16)));
typedef uint16_t U8 __attribute__((vector_size(16)));
typedef int8_t C16 __attribute__((vector_size(16)));
typedef uint8_t B16 __attribute__((vector_size(16)));
typedef uint8_t B8 __attribute__((vector_size(8)));
typedef int8_t C8 __attribute__((vector_size(8)));
typedef double D4 __attribute__((vector_size(32)));
typedef int64_t L4 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef float F8 __attribute__((vector_size(32)));

// ---- Memory, lanes, bits ----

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
// The first n bytes of v to p.
template <class V>
[[gnu::always_inline]] inline void StoreFirst(void* p, V v, size_t n) {
    std::memcpy(p, &v, n);
}

// Every lane the same value.
template <class V, class T>
[[gnu::always_inline]] inline V Splat(T value) {
    using Lane = std::remove_cvref_t<decltype(V{}[0])>;
    return V{} + static_cast<Lane>(value);
}

// The same bits as another type of the same size.
template <class To, class From>
[[gnu::always_inline]] inline To Bits(From v) {
    return std::bit_cast<To>(v);
}

}  // namespace vx::simd
