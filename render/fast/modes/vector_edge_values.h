// What Phong and the mapped modes carry down the left edge and across a
// row on the fast path: four float32 lanes of point_uv values.
#pragma once

#include <emmintrin.h>

#include "render/fast/exact.h"
#include "render/fast/simd.h"
#include "render/fast/triangle_setup.h"

namespace vx::fast {

struct VectorEdgeValues {
    struct Extra {
        __m128 gradient, left, left_step, lower_left, lower_step;
    };
    __m128 gradient = _mm_setzero_ps();
    __m128 left = _mm_setzero_ps();
    __m128 left_step = _mm_setzero_ps();

    // The edge values of a triangle from the rows of its corners, for the
    // point_uv lanes in `lanes`.
    [[gnu::always_inline]] static void EdgeValues(const TriangleSetup& t, bool right, simd::F4 a, simd::F4 b,
                                                  simd::F4 c, int lanes, Extra& x) {
        x.left = simd::ToSse(a);
        x.left_step = simd::ToSse(EdgeSteps(a, right ? c : b, right ? (t.yC > t.yA ? t.yC - t.yA : 1) : t.yB - t.yA, lanes));
        x.lower_left = simd::ToSse(c);
        x.lower_step = simd::ToSse(EdgeSteps(c, b, t.yB > t.yC ? t.yB - t.yC : 1, lanes));
    }
    [[gnu::always_inline]] void Start(const Extra& x) {
        gradient = x.gradient;
        left = x.left;
        left_step = x.left_step;
    }
    [[gnu::always_inline]] void RestartLeftEdge(const Extra& x) {
        left = x.lower_left;
        left_step = x.lower_step;
    }
    // float32 additions lane by lane: the plain extended sums rounded.
    [[gnu::always_inline]] void AdvanceLeftEdge() { left = _mm_add_ps(left, left_step); }
};

}  // namespace vx::fast
