// What a mode carries down the left edge and across a row on the fast path:
// Gouraud one float32 light and a 16-bit gradient, Phong and the mapped
// modes four float32 lanes of point_uv values.
#pragma once

#include "render/fast/exact.h"
#include "render/fast/simd.h"
#include "render/fast/triangle_setup.h"

namespace vx::fast {

// float32 additions, lane by lane: the plain extended sums rounded.
[[gnu::always_inline]] inline float Add(float a, float b) { return a + b; }
[[gnu::always_inline]] inline simd::F4 Add(simd::F4 a, simd::F4 b) { return a + b; }

template <class Value, class Gradient>
struct CarriedEdge {
    struct Extra {
        Gradient gradient;
        Value left, left_step, lower_left, lower_step;
    };
    Gradient gradient{};
    Value left{};
    Value left_step{};

    [[gnu::always_inline]] void Start(const Extra& x) {
        gradient = x.gradient;
        left = x.left;
        left_step = x.left_step;
    }
    [[gnu::always_inline]] void RestartLeftEdge(const Extra& x) {
        left = x.lower_left;
        left_step = x.lower_step;
    }
    [[gnu::always_inline]] void AdvanceLeftEdge() { left = Add(left, left_step); }
};

struct VectorEdgeValues : CarriedEdge<simd::F4, simd::F4> {
    // The edge values of a triangle from the rows of its corners, for the
    // point_uv lanes in `lanes`.
    [[gnu::always_inline]] static void EdgeValues(const TriangleSetup& t, bool right, simd::F4 a, simd::F4 b,
                                                  simd::F4 c, int lanes, Extra& x) {
        x.left = a;
        x.left_step = EdgeSteps(a, right ? c : b, right ? (t.yC > t.yA ? t.yC - t.yA : 1) : t.yB - t.yA, lanes);
        x.lower_left = c;
        x.lower_step = EdgeSteps(c, b, t.yB > t.yC ? t.yB - t.yC : 1, lanes);
    }
};

}  // namespace vx::fast
