// Which implementation of the renderer draws: the plain reference code or
// the fast one, which gives the same bytes (fast_path_test compares them).
#pragma once

// Whether this build has the fast path (render/fast/simd.h has a backend):
// CMake defines VELTRIX_FAST_PATH as 1 on x86-64 and arm64 and 0 elsewhere;
// a build without CMake (the web one) has it where a backend is.
#ifndef VELTRIX_FAST_PATH
#if defined(__SSE2__) || (defined(__aarch64__) && defined(__ARM_NEON)) || defined(__wasm_simd128__)
#define VELTRIX_FAST_PATH 1
#else
#define VELTRIX_FAST_PATH 0
#endif
#endif

namespace vx {

enum class RenderPath { kPlain, kFast };

inline constexpr bool kHaveFastPath = VELTRIX_FAST_PATH != 0;

// kFast on a build without the fast path keeps the plain one.
void SetRenderPath(RenderPath path);
RenderPath CurrentRenderPath();  // kFast where the build has it, unless set otherwise

}  // namespace vx
