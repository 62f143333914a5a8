// The front faces of a frame on the fast path (Facing(p) >= 0), four
// tested at a time: the culling of BuildPolygonList and of the line modes.
#pragma once

#include "core/scene_state.h"
#include "render/fast/depth_sort.h"
#include "render/fast/simd.h"

namespace vx::fast {

// Culling four triangles at a time in float32. With P_k the float32
// products n_k rot(k, 2) and S = (P_1 + P_2) + P_3 in float32, S errs from
// the exact facing value X by at most 3.01 * 2^-24 sum|P_k| + 3 * 2^-150
// (the products may underflow). When |S| > E = 2^-21 sum|P_k| + 2^-140,
// X has S's sign and |X| > 2^-141; the extended sum errs from X by far less
// than that, so it too has S's sign and rounds to a float32 of that sign,
// not to a zero: the triangle is culled exactly when S < 0. Other triangles
// take the exact test. Returns a bit for each of triangles p..p+3 that
// faces the viewer.
[[gnu::always_inline]] inline int VisibleMask(const float* normal, int p, float r1, float r2, float r3) {
    using simd::F4;
    F4 row0 = simd::Load<F4>(normal + 4 * p), row1 = simd::Load<F4>(normal + 4 * p + 4);
    F4 row2 = simd::Load<F4>(normal + 4 * p + 8), row3 = simd::Load<F4>(normal + 4 * p + 12);
    simd::Transpose(row0, row1, row2, row3);  // row1..row3: components 1..3 of the four
    const F4 p1 = row1 * r1, p2 = row2 * r2, p3 = row3 * r3;
    const F4 sum = (p1 + p2) + p3;
    const F4 size = (simd::Magnitude(p1) + simd::Magnitude(p2)) + simd::Magnitude(p3);
    const F4 bound = size * 0x1p-21f + 0x1p-140f;
    const simd::I4 decided = simd::Magnitude(sum) > bound;  // false for NaN
    const int undecided = ~simd::SignMask(decided) & 0xF;
    int visible = simd::SignMask(decided & (sum > 0.0f));
    for (int bits = undecided; bits != 0; bits &= bits - 1) {
        const int k = __builtin_ctz(static_cast<unsigned>(bits));
        if (!IsCulled(p + k)) visible |= 1 << k;
    }
    return visible;
}

// Calls append(p) for each front face p in increasing number.
template <class Append>
[[gnu::always_inline]] inline void ForEachFrontFaceIn(int first, int last, Append append) {
    const Scene& s = scene;
    const float* normal = s.poly_normal.data();
    const float r1 = s.rot[1][2], r2 = s.rot[2][2], r3 = s.rot[3][2];
    int p = first;
    for (; p + 3 <= last; p += 4) {
        int visible = VisibleMask(normal, p, r1, r2, r3);
        // Neighbouring triangles mostly face alike: all four or none.
        if (visible == 0xF) {
            append(p);
            append(p + 1);
            append(p + 2);
            append(p + 3);
        } else {
            for (; visible != 0; visible &= visible - 1) append(p + __builtin_ctz(static_cast<unsigned>(visible)));
        }
    }
    for (; p <= last; ++p)
        if (!IsCulled(p)) append(p);
}

template <class Append>
[[gnu::always_inline]] inline void ForEachFrontFace(Append append) {
    ForEachFrontFaceIn(1, scene.poly_count, append);
}

}  // namespace vx::fast
