// The point transform and the front-facing test in double.
//
// Each output is cx + ((x r11 + y r21) + z r31) (cx = 0 for the depth):
// products of two float32 values, exact in double, and three additions.
// By the sum bound of exact.h both the double and the extended sums lie
// within b = 2^-50 (|cx| + |x r11| + |y r21| + |z r31|) of the exact value,
// so the rounded screen position is decided in double unless the double
// sum lies within 2b of a half-integer (the rounding boundary); then that
// output is evaluated in extended precision as the plain code does.
#include "render/fast/transform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "core/scene_state.h"
#include "render/fast/exact.h"
#include "render/fast/simd.h"
#include "render/frame_workers.h"

namespace vx::fast {

namespace {

struct Rows {
    double r1[4], r2[4], r3[4];  // r1[m] = rot(m, 1): screen right; r2 depth; r3 down
};

// The cells times the detail K (exact: 24 + 4 bits), as the plain transform
// takes them; their products with float32 coordinates stay exact in double.
Rows RotationRows() {
    const Scene& s = scene;
    const double k = s.frame.detail;
    Rows r{};
    for (int m = 1; m <= 3; ++m) {
        r.r1[m] = k * s.rot[m][1];
        r.r2[m] = k * s.rot[m][2];
        r.r3[m] = k * s.rot[m][3];
    }
    return r;
}

// One output stored as T (int16_t: rounded; float: unrounded), from the
// double sum where that decides it.
template <class T>
T Output(double x, double y, double z, const double r[4], double centre, int i, int column) {
    const double a = x * r[1], b = y * r[2], c = z * r[3];
    const double q = centre + ((a + b) + c);
    const double bound = (std::fabs(centre) + std::fabs(a) + std::fabs(b) + std::fabs(c)) * kSumBound;
    T out;
    if constexpr (std::is_same_v<T, int16_t>) {
        if (StoreI16Near(q, bound, out)) return out;
        return StoreI16(static_cast<ext>(centre) + RotatedPoint(i, column));
    } else {
        if (StoreF32Near(q, bound, out)) return out;
        return StoreF32(static_cast<ext>(centre) + RotatedPoint(i, column));
    }
}
constexpr auto RoundedOutput = Output<int16_t>;
constexpr auto UnroundedOutput = Output<float>;

// Two points at a time, for one column of the transform. With M the
// largest coordinate magnitude of the frame's points, |x r1| + |y r2| +
// |z r3| <= M (|r1| + |r2| + |r3|), so one bound per column and frame,
// b = 2^-50 (|centre| + M (|r1| + |r2| + |r3|)), covers every point. The
// conversions round to nearest even, as the plain store does, and the
// saturating pack to 16 bits is its clamp.
struct Column {
    simd::D2 r1, r2, r3, centre, twice_bound;
};

Column MakeColumn(const double r[4], double centre, double largest) {
    using simd::D2;
    const double bound = (std::fabs(centre) + largest * (std::fabs(r[1]) + std::fabs(r[2]) + std::fabs(r[3]))) * kSumBound;
    return {simd::Splat<D2>(r[1]), simd::Splat<D2>(r[2]), simd::Splat<D2>(r[3]), simd::Splat<D2>(centre),
            simd::Splat<D2>(2.0 * bound)};
}

[[gnu::always_inline]] inline simd::D2 ColumnSum(const Column& c, simd::D2 x, simd::D2 y, simd::D2 z) {
    return c.centre + ((x * c.r1 + y * c.r2) + z * c.r3);
}

// Rounded outputs of two points in lanes 0 and 1 (int32); `decided` keeps
// only the lanes whose rounding the double sum decides. (The caller makes
// sure that |q| < 2^30, well inside the conversion's range, for every
// point.)
[[gnu::always_inline]] inline simd::I4 RoundColumn(const Column& c, simd::D2 x, simd::D2 y, simd::D2 z,
                                                   simd::I4& decided) {
    const simd::D2 q = ColumnSum(c, x, y, z);
    const simd::I4 lo = simd::Round(q - c.twice_bound);
    const simd::I4 hi = simd::Round(q + c.twice_bound);
    decided &= lo == hi;
    return lo;
}

// Lanes 0 and 1, held to int16, to to[0..1].
[[gnu::always_inline]] inline void StoreTwo(int16_t* to, simd::I4 values) {
    simd::StoreFirst(to, simd::PackSigned(values, values), 2 * sizeof(int16_t));
}

// Two floats, which need not be 8-byte aligned.
[[gnu::always_inline]] inline simd::D2 LoadTwo(const float* p) { return simd::LoadDoubles(p); }

// The per-point path (its own bounds, then extended precision) for a few
// points the vector pass left undecided.
[[gnu::noinline]] void RedoPoints(Projection projection, int16_t centre_x, int16_t centre_y, int first, int count) {
    Scene& s = scene;
    const Rows r = RotationRows();
    const double cx = s.frame.detail * centre_x, cy = s.frame.detail * centre_y;
    for (int i = first; i < first + count; ++i) {
        const double x = s.point_x[i], y = s.point_y[i], z = s.point_z[i];
        if (projection == Projection::kUnrounded) {
            s.point_uv(i, 1) = UnroundedOutput(x, y, z, r.r1, cx, i, 1);
            s.point_uv(i, 2) = UnroundedOutput(x, y, z, r.r3, cy, i, 3);
            continue;
        }
        s.screen_x[i] = RoundedOutput(x, y, z, r.r1, cx, i, 1);
        s.screen_y[i] = RoundedOutput(x, y, z, r.r3, cy, i, 3);
        if (projection == Projection::kScreenXYZ) s.screen_z[i] = RoundedOutput(x, y, z, r.r2, 0.0, i, 2);
    }
}

// The largest |coordinate| of the points, or infinity/NaN when some
// coordinate is not finite.
double LargestCoordinate(const float* px, const float* py, const float* pz, int first, int n) {
    using simd::F4;
    F4 largest{};
    simd::I4 bad{};
    auto take = [&](F4 v) {
        const F4 m = simd::Magnitude(v);
        largest = simd::Max(m, largest);
        bad |= ~(m <= 3.4028235e38f);  // infinity or NaN
    };
    int i = first;
    for (; i + 3 <= n; i += 4) {
        take(simd::Load<F4>(px + i));
        take(simd::Load<F4>(py + i));
        take(simd::Load<F4>(pz + i));
    }
    for (; i <= n; ++i) {
        take(simd::Splat<F4>(px[i]));
        take(simd::Splat<F4>(py[i]));
        take(simd::Splat<F4>(pz[i]));
    }
    if (simd::SignMask(bad) != 0) return INFINITY;
    return simd::LargestLane(largest);
}

// Points first..last (first odd: the vector passes take pairs from 1).
VX_VECTOR_CLONES
void TransformRange(Projection projection, int16_t centre_x, int16_t centre_y, double largest, int first, int last) {
    Scene& s = scene;
    const Rows r = RotationRows();
    const double cx = s.frame.detail * centre_x, cy = s.frame.detail * centre_y;
    const float* px = s.point_x.data();
    const float* py = s.point_y.data();
    const float* pz = s.point_z.data();
    int16_t* sx = s.screen_x.data();
    int16_t* sy = s.screen_y.data();
    int16_t* sz = s.screen_z.data();
    float* uv = s.point_uv.data();
    const int n = last;
    int i = first;
    // The largest |q| of any column: |centre| + largest (|r1| + |r2| + |r3|).
    double reach = 0.0;
    for (const double* column : {r.r1, r.r2, r.r3})
        reach = std::max(reach, largest * (std::fabs(column[1]) + std::fabs(column[2]) + std::fabs(column[3])));
    reach += std::max(std::fabs(cx), std::fabs(cy));
    if (projection == Projection::kUnrounded && largest < 0x1p100) {
        const Column c1 = MakeColumn(r.r1, cx, largest), c3 = MakeColumn(r.r3, cy, largest);
        for (; i + 1 <= n; i += 2) {
            const simd::D2 x = LoadTwo(px + i), y = LoadTwo(py + i), z = LoadTwo(pz + i);
            // The float32 store: decided where both ends of the bound round alike.
            const simd::D2 q1 = ColumnSum(c1, x, y, z), q3 = ColumnSum(c3, x, y, z);
            const simd::F4 lo = simd::Join(simd::Float(q1 - c1.twice_bound), simd::Float(q3 - c3.twice_bound));
            const simd::F4 hi = simd::Join(simd::Float(q1 + c1.twice_bound), simd::Float(q3 + c3.twice_bound));
            // lo: column of point i, of point i + 1, row of point i, of point i + 1.
            float* to = uv + 4 * i;
            to[1] = lo[0];
            to[5] = lo[1];
            to[2] = lo[2];
            to[6] = lo[3];
            if (simd::SameBits(lo, hi) != 0xF)
                RedoPoints(projection, centre_x, centre_y, i, 2);
        }
    } else if (projection != Projection::kUnrounded && reach < 0x1p30) {
        const Column c1 = MakeColumn(r.r1, cx, largest), c2 = MakeColumn(r.r2, 0.0, largest),
                     c3 = MakeColumn(r.r3, cy, largest);
        const bool depth = projection == Projection::kScreenXYZ;
        for (; i + 1 <= n; i += 2) {
            const simd::D2 x = LoadTwo(px + i), y = LoadTwo(py + i), z = LoadTwo(pz + i);
            simd::I4 decided = simd::Splat<simd::I4>(-1);
            StoreTwo(sx + i, RoundColumn(c1, x, y, z, decided));
            StoreTwo(sy + i, RoundColumn(c3, x, y, z, decided));
            if (depth) StoreTwo(sz + i, RoundColumn(c2, x, y, z, decided));
            if ((simd::SignMask(decided) & 3) != 3) RedoPoints(projection, centre_x, centre_y, i, 2);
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

// Pieces of an even count of points from point 1, so that each starts
// where the vector passes of one thread would take a pair.
int PointPieces(int n) {
    if (n < SharedWork() || n < 2) return 1;
    return std::min(FrameThreads(), n / 2);
}
int PieceFirst(int n, int pieces, int k) { return 1 + 2 * static_cast<int>(PieceStart(0, (n + 1) / 2 - 1, pieces, k)); }

}  // namespace

void TransformPoints(Projection projection, int16_t centre_x, int16_t centre_y) {
    const Scene& s = scene;
    const int n = s.point_count;
    const int pieces = PointPieces(n);
    double largest = 0.0;
    if (pieces <= 1) {
        largest = LargestCoordinate(s.point_x.data(), s.point_y.data(), s.point_z.data(), 1, n);
    } else {
        std::array<double, 64> piece_largest{};
        RunTasks(pieces, [&](int k) {
            piece_largest[static_cast<size_t>(k)] =
                LargestCoordinate(s.point_x.data(), s.point_y.data(), s.point_z.data(), PieceFirst(n, pieces, k),
                                  std::min(n, PieceFirst(n, pieces, k + 1) - 1));
        });
        for (int k = 0; k < pieces; ++k) largest = std::max(largest, piece_largest[static_cast<size_t>(k)]);
    }
    RunTasks(pieces, [&](int k) {
        TransformRange(projection, centre_x, centre_y, largest, PieceFirst(n, pieces, k),
                       std::min(n, PieceFirst(n, pieces, k + 1) - 1));
    });
}

namespace {

// The plain evaluation of one rotated normal component, out of line.
[[gnu::noinline]] float ExtendedNormalDot(const float* normal, const float* column) { return NormalDot(normal, column); }

VX_VECTOR_CLONES
void RotateNormalsRange(const float column[][4], int columns, int from, int to) {
    const float* normal = scene.point_normal.data();
    float* const out = scene.point_uv.data();
    const int first = 1;
    using simd::D2;
    using simd::F4;
    int i = from;
    for (; i + 1 <= to; i += 2) {
        // Components 1..3 of points i and i + 1, in double.
        const F4 row_a = simd::Load<F4>(normal + 4 * i), row_b = simd::Load<F4>(normal + 4 * i + 4);
        const D2 x = simd::DoubleLanes<1>(row_a, row_b), y = simd::DoubleLanes<2>(row_a, row_b),
                 z = simd::DoubleLanes<3>(row_a, row_b);
        for (int c = 0; c < columns; ++c) {
            // Two additions of exact products: b = 2^-50 sum|terms| (the sum
            // bound), tested as in StoreF32Near.
            const D2 a = x * static_cast<double>(column[c][1]);
            const D2 b = y * static_cast<double>(column[c][2]);
            const D2 d = z * static_cast<double>(column[c][3]);
            const D2 q = (a + b) + d;
            const D2 twice_bound = ((simd::Magnitude(a) + simd::Magnitude(b)) + simd::Magnitude(d)) * (2.0 * kSumBound);
            const simd::F2 lo = simd::Float(q - twice_bound);
            const simd::F2 hi = simd::Float(q + twice_bound);
            const int same = simd::SameBits(lo, hi);
            float* value = out + 4 * i + first + c;
            value[0] = lo[0];
            value[4] = lo[1];
            if ((same & 3) != 3) {
                if (!(same & 1)) value[0] = ExtendedNormalDot(normal + 4 * i, column[c]);
                if (!(same & 2)) value[4] = ExtendedNormalDot(normal + 4 * i + 4, column[c]);
            }
        }
    }
    for (; i <= to; ++i)
        for (int c = 0; c < columns; ++c) {
            const float* p = normal + 4 * i;
            const double a = p[1] * static_cast<double>(column[c][1]), b = p[2] * static_cast<double>(column[c][2]),
                         d = p[3] * static_cast<double>(column[c][3]);
            float value;
            if (!StoreF32Near((a + b) + d, (std::fabs(a) + std::fabs(b) + std::fabs(d)) * kSumBound, value))
                value = ExtendedNormalDot(p, column[c]);
            out[4 * i + first + c] = value;
        }
}

}  // namespace

void RotateNormals(const float column[][4], int columns) {
    const int n = scene.point_count;
    const int pieces = PointPieces(n);
    RunTasks(pieces, [&](int k) {
        RotateNormalsRange(column, columns, PieceFirst(n, pieces, k), std::min(n, PieceFirst(n, pieces, k + 1) - 1));
    });
}

}  // namespace vx::fast
