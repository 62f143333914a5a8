// The front faces of a frame on the fast path (Facing(p) >= 0), four
// tested at a time: the culling of BuildPolygonList and of the line modes.
#pragma once

#include <emmintrin.h>
#include <xmmintrin.h>

#include "core/scene_state.h"
#include "render/fast/depth_sort.h"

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
inline int VisibleMask(const float* normal, int p, __m128 r1, __m128 r2, __m128 r3) {
    __m128 row0 = _mm_loadu_ps(normal + 4 * p), row1 = _mm_loadu_ps(normal + 4 * p + 4);
    __m128 row2 = _mm_loadu_ps(normal + 4 * p + 8), row3 = _mm_loadu_ps(normal + 4 * p + 12);
    _MM_TRANSPOSE4_PS(row0, row1, row2, row3);  // row1..row3: components 1..3 of the four
    const __m128 magnitude_bits = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 p1 = _mm_mul_ps(row1, r1), p2 = _mm_mul_ps(row2, r2), p3 = _mm_mul_ps(row3, r3);
    const __m128 sum = _mm_add_ps(_mm_add_ps(p1, p2), p3);
    const __m128 size = _mm_add_ps(_mm_add_ps(_mm_and_ps(p1, magnitude_bits), _mm_and_ps(p2, magnitude_bits)),
                                   _mm_and_ps(p3, magnitude_bits));
    const __m128 bound = _mm_add_ps(_mm_mul_ps(size, _mm_set1_ps(0x1p-21f)), _mm_set1_ps(0x1p-140f));
    const __m128 decided = _mm_cmpgt_ps(_mm_and_ps(sum, magnitude_bits), bound);  // false for NaN
    const int undecided = ~_mm_movemask_ps(decided) & 0xF;
    int visible = _mm_movemask_ps(_mm_and_ps(decided, _mm_cmpgt_ps(sum, _mm_setzero_ps())));
    for (int bits = undecided; bits != 0; bits &= bits - 1) {
        const int k = __builtin_ctz(static_cast<unsigned>(bits));
        if (!IsCulled(p + k)) visible |= 1 << k;
    }
    return visible;
}

// Calls append(p) for each front face p in increasing number.
template <class Append>
[[gnu::always_inline]] inline void ForEachFrontFace(Append append) {
    const Scene& s = scene;
    const float* normal = s.poly_normal.data();
    const __m128 r1 = _mm_set1_ps(s.rot[1][2]), r2 = _mm_set1_ps(s.rot[2][2]), r3 = _mm_set1_ps(s.rot[3][2]);
    const int last = s.poly_count;
    int p = 1;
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

}  // namespace vx::fast
