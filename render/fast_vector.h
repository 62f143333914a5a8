// Small vector types (GCC vector extensions) for the fast renderer. Code
// written with them compiles to SSE2 everywhere, and to AVX2 in the clones
// that VX_VECTOR_CLONES asks for.
#pragma once

#include <cstdint>
#include <cstring>

// The helpers below are always inlined into their (cloned) callers, so the
// baseline ABI for passing 32-byte vectors never applies to them.
#pragma GCC diagnostic ignored "-Wpsabi"
#define VX_INLINE [[gnu::always_inline]] inline

namespace vx::fast {

typedef double v4d __attribute__((vector_size(32)));
typedef int64_t v4l __attribute__((vector_size(32)));
typedef float v4f __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));
typedef int16_t v4s __attribute__((vector_size(8)));

// An AVX2 build of a function beside the baseline one, chosen at load time
// (defined empty from outside to build the baseline alone).
#ifndef VX_VECTOR_CLONES
#if defined(__x86_64__)
#define VX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VX_VECTOR_CLONES
#endif
#endif

VX_INLINE v4d LoadF4(const float* p) {
    v4f v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, v4d);
}

VX_INLINE v4d Abs(v4d v) {
    return reinterpret_cast<v4d>(reinterpret_cast<v4l>(v) & 0x7FFFFFFFFFFFFFFFll);
}

// Round to nearest even: adding and taking away 1.5 * 2^52 leaves no
// fraction bits (for |v| <= 2^51) under the default rounding mode.
VX_INLINE v4d RoundEven(v4d v) {
    const v4d k = {0x1.8p52, 0x1.8p52, 0x1.8p52, 0x1.8p52};
    return (v + k) - k;
}

// Floor, for |v| <= 2^51.
VX_INLINE v4d Floor(v4d v) {
    const v4d r = RoundEven(v);
    return r - reinterpret_cast<v4d>((r > v) & reinterpret_cast<v4l>(v4d{1.0, 1.0, 1.0, 1.0}));
}

VX_INLINE bool AllTrue(v4l m) { return (m[0] & m[1] & m[2] & m[3]) != 0; }

}  // namespace vx::fast
