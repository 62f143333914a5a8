// The point transform and the front-facing test in double.
//
// Each output is cx + ((x r11 + y r21) + z r31) (cx = 0 for the depth):
// products of two float32 values, exact in double, and three additions.
// By the sum bound of fast_exact.h both the double and the extended sums lie
// within b = 2^-50 (|cx| + |x r11| + |y r21| + |z r31|) of the exact value,
// so the rounded screen position is decided in double unless the double
// sum lies within 2b of a half-integer (the rounding boundary); then that
// output is evaluated in extended precision as the plain code does.
#include <cmath>
#include <cstring>

#include "render/fast_exact.h"
#include "render/fast_vector.h"
#include "render/fast_frame.h"
#include "shell/scene_state.h"

namespace vx {

namespace {

using fast::kSumBound;
using fast::v4d;
using fast::v4l;

struct Rows {
    double r1[4], r2[4], r3[4];  // r1[m] = rot(m, 1): screen right; r2 depth; r3 down
};

Rows RotationRows() {
    const Scene& s = scene;
    Rows r{};
    for (int m = 1; m <= 3; ++m) {
        r.r1[m] = s.rot[m][1];
        r.r2[m] = s.rot[m][2];
        r.r3[m] = s.rot[m][3];
    }
    return r;
}

// The plain evaluation of one output, for the rare undecided points.
ext ExtendedDot(int i, int column) {
    const Scene& s = scene;
    const ext x = s.point_x[i], y = s.point_y[i], z = s.point_z[i];
    return x * s.rot[1][column] + y * s.rot[2][column] + z * s.rot[3][column];
}

int16_t RoundedOutput(double x, double y, double z, const double r[4], double centre, int i, int column) {
    const double a = x * r[1], b = y * r[2], c = z * r[3];
    const double q = centre + ((a + b) + c);
    const double bound = (std::fabs(centre) + std::fabs(a) + std::fabs(b) + std::fabs(c)) * kSumBound;
    int16_t out;
    if (fast::StoreI16Near(q, bound, out)) return out;
    return StoreI16(static_cast<ext>(centre) + ExtendedDot(i, column));
}

float UnroundedOutput(double x, double y, double z, const double r[4], double centre, int i, int column) {
    const double a = x * r[1], b = y * r[2], c = z * r[3];
    const double q = centre + ((a + b) + c);
    const double bound = (std::fabs(centre) + std::fabs(a) + std::fabs(b) + std::fabs(c)) * kSumBound;
    float out;
    if (fast::StoreF32Near(q, bound, out)) return out;
    return StoreF32(static_cast<ext>(centre) + ExtendedDot(i, column));
}

// Four points at a time: one column of the transform, rounded, with the
// lanes whose rounding the double sum cannot decide marked in `undecided`.
template <bool kRounded>
VX_INLINE void TransformColumn4(v4d x, v4d y, v4d z, const double r[4], double centre, v4d& out, v4l& undecided) {
    const v4d a = x * r[1], b = y * r[2], c = z * r[3];
    const v4d q = centre + ((a + b) + c);
    const v4d twice_bound = (std::fabs(centre) + (fast::Abs(a) + fast::Abs(b) + fast::Abs(c))) * (2.0 * kSumBound);
    if constexpr (kRounded) {
        const v4d lo = fast::RoundEven(q - twice_bound), hi = fast::RoundEven(q + twice_bound);
        undecided = (lo != hi) | !(fast::Abs(q) < 0x1p48);  // NaN too
        out = lo < -32768.0 ? -32768.0 : lo > 32767.0 ? 32767.0 : lo;
    } else {
        const fast::v4f lo = __builtin_convertvector(q - twice_bound, fast::v4f);
        const fast::v4f hi = __builtin_convertvector(q + twice_bound, fast::v4f);
        undecided = __builtin_convertvector(reinterpret_cast<fast::v4i>(lo) != reinterpret_cast<fast::v4i>(hi), v4l);
        out = __builtin_convertvector(lo, v4d);
    }
}

VX_INLINE void StoreI16x4(int16_t* to, v4d v) {
    const fast::v4s s = __builtin_convertvector(v, fast::v4s);
    std::memcpy(to, &s, sizeof s);
}

VX_INLINE void StoreF32x4(float* uv, v4d v) {
    for (int k = 0; k < 4; ++k) uv[4 * k] = static_cast<float>(v[k]);  // exact: v holds float32 values
}

VX_INLINE bool AnyTrue(v4l m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }

}  // namespace

VX_VECTOR_CLONES
void FastTransformPoints(Projection projection, int16_t centre_x, int16_t centre_y) {
    Scene& s = scene;
    const Rows r = RotationRows();
    const double cx = centre_x, cy = centre_y;
    const float* px = s.point_x.data();
    const float* py = s.point_y.data();
    const float* pz = s.point_z.data();
    int16_t* sx = s.screen_x.data();
    int16_t* sy = s.screen_y.data();
    int16_t* sz = s.screen_z.data();
    float* uv = s.point_uv.data();
    const int n = s.point_count;
    int i = 1;
    for (; i + 3 <= n; i += 4) {
        const v4d x = fast::LoadF4(px + i), y = fast::LoadF4(py + i), z = fast::LoadF4(pz + i);
        v4d o1, o2, o3;
        v4l u1, u2, u3;
        if (projection == Projection::kUnrounded) {
            TransformColumn4<false>(x, y, z, r.r1, cx, o1, u1);
            TransformColumn4<false>(x, y, z, r.r3, cy, o3, u3);
            StoreF32x4(uv + 4 * i + 1, o1);
            StoreF32x4(uv + 4 * i + 2, o3);
            if (AnyTrue(u1 | u3)) {
                for (int k = 0; k < 4; ++k) {
                    if (u1[k]) uv[4 * (i + k) + 1] = StoreF32(static_cast<ext>(cx) + ExtendedDot(i + k, 1));
                    if (u3[k]) uv[4 * (i + k) + 2] = StoreF32(static_cast<ext>(cy) + ExtendedDot(i + k, 3));
                }
            }
            continue;
        }
        TransformColumn4<true>(x, y, z, r.r1, cx, o1, u1);
        TransformColumn4<true>(x, y, z, r.r3, cy, o3, u3);
        StoreI16x4(sx + i, o1);
        StoreI16x4(sy + i, o3);
        v4l undecided = u1 | u3;
        if (projection == Projection::kScreenXYZ) {
            TransformColumn4<true>(x, y, z, r.r2, 0.0, o2, u2);
            StoreI16x4(sz + i, o2);
            undecided |= u2;
        }
        if (AnyTrue(undecided)) {
            for (int k = 0; k < 4; ++k) {
                if (u1[k]) sx[i + k] = StoreI16(static_cast<ext>(cx) + ExtendedDot(i + k, 1));
                if (u3[k]) sy[i + k] = StoreI16(static_cast<ext>(cy) + ExtendedDot(i + k, 3));
                if (projection == Projection::kScreenXYZ && u2[k]) sz[i + k] = StoreI16(ExtendedDot(i + k, 2));
            }
        }
    }
    for (; i <= n; ++i) {
        const double x = px[i], y = py[i], z = pz[i];
        switch (projection) {
        case Projection::kScreenXY:
            sx[i] = RoundedOutput(x, y, z, r.r1, cx, i, 1);
            sy[i] = RoundedOutput(x, y, z, r.r3, cy, i, 3);
            break;
        case Projection::kUnrounded:
            uv[4 * i + 1] = UnroundedOutput(x, y, z, r.r1, cx, i, 1);
            uv[4 * i + 2] = UnroundedOutput(x, y, z, r.r3, cy, i, 3);
            break;
        case Projection::kScreenXYZ:
            sx[i] = RoundedOutput(x, y, z, r.r1, cx, i, 1);
            sz[i] = RoundedOutput(x, y, z, r.r2, 0.0, i, 2);
            sy[i] = RoundedOutput(x, y, z, r.r3, cy, i, 3);
            break;
        }
    }
}

bool FastIsCulled(int p) {
    // facing < 0 as a float32: the extended sum X rounds to a negative
    // float32 exactly when X < -2^-150 (smaller magnitudes give -0, which
    // is not below 0). If |q| > 2b + 2^-148, X has q's sign and lies beyond
    // 2^-149 in magnitude, so q's sign decides.
    const Scene& s = scene;
    const float* n = s.poly_normal.data() + 4 * p;
    const double a = static_cast<double>(n[1]) * s.rot[1][2];
    const double b = static_cast<double>(n[2]) * s.rot[2][2];
    const double c = static_cast<double>(n[3]) * s.rot[3][2];
    const double q = (a + b) + c;
    const double bound = (std::fabs(a) + std::fabs(b) + std::fabs(c)) * kSumBound;
    if (std::fabs(q) > 2.0 * bound + 0x1p-148) return q < 0.0;
    return Facing(p) < 0.0f;
}

}  // namespace vx
