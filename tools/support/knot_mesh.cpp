#include "tools/support/knot_mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx {
namespace {

// The knot's centre line has r = 2 + cos(q t) from the y axis; everything
// is scaled by this, so that the knot is about the size of the torus.
constexpr double kScale = 5.0;
constexpr double kTubeRadius = 0.4 * kScale;


Vec Add(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec Mul(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec Cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Length(const Vec& a) { return std::sqrt(Dot(a, a)); }
Vec Unit(const Vec& a) { return Mul(a, 1.0 / Length(a)); }

// Rotates v about the unit axis k by the angle with this cosine and sine.
Vec Rotate(const Vec& v, const Vec& k, double c, double s) {
    return Add(Add(Mul(v, c), Mul(Cross(k, v), s)), Mul(k, Dot(k, v) * (1.0 - c)));
}

struct Knot {
    int p, q;
    Vec At(double t) const {
        const double r = 2.0 + std::cos(q * t);
        return {kScale * r * std::cos(p * t), kScale * std::sin(q * t), kScale * r * std::sin(p * t)};
    }
    Vec Tangent(double t) const {
        const double r = 2.0 + std::cos(q * t), dr = -q * std::sin(q * t);
        return {kScale * (dr * std::cos(p * t) - r * p * std::sin(p * t)), kScale * q * std::cos(q * t),
                kScale * (dr * std::sin(p * t) + r * p * std::cos(p * t))};
    }
};

// A tube radius that keeps the tube clear of itself: under the smallest
// radius of curvature and under half the distance between any two strands
// where they come closest (pairs of points whose distance is a local
// minimum over both parameters; near pairs along the curve only grow).
double SafeTubeRadius(const Knot& knot) {
    constexpr int kSamples = 720;
    const double pi = std::acos(-1.0);
    std::vector<Vec> c(kSamples);
    for (int i = 0; i < kSamples; ++i) c[i] = knot.At(2.0 * pi * i / kSamples);
    double closest = std::numeric_limits<double>::infinity();
    auto dist = [&](int i, int j) {
        i = (i + kSamples) % kSamples;
        j = (j + kSamples) % kSamples;
        return i == j ? 0.0 : Length(Sub(c[i], c[j]));
    };
    for (int i = 0; i < kSamples; ++i)
        for (int j = i + 2; j < kSamples; ++j) {
            const double d = dist(i, j);
            if (d >= closest) continue;
            bool minimum = true;
            for (int di = -1; di <= 1 && minimum; ++di)
                for (int dj = -1; dj <= 1 && minimum; ++dj)
                    if ((di || dj) && dist(i + di, j + dj) < d) minimum = false;
            if (minimum) closest = d;
        }
    const double h = 2.0 * pi / kSamples;
    double curvature = 0.0;
    for (int i = 0; i < kSamples; ++i) {
        const Vec d1 = knot.Tangent(i * h);
        const Vec d2 = Mul(Sub(knot.Tangent((i + 0.5) * h), knot.Tangent((i - 0.5) * h)), 1.0 / h);
        curvature = std::max(curvature, Length(Cross(d1, d2)) / std::pow(Length(d1), 3));
    }
    return std::min({kTubeRadius, 0.45 * closest, 0.9 / curvature});
}

}  // namespace

KnotTube MakeKnotTube(int segments, int sides, int p, int q) {
    const Knot knot{p, q};
    const double pi = std::acos(-1.0);
    const double radius = SafeTubeRadius(knot);
    // A frame carried along the centre line without turning about it; the
    // twist it has gathered when it comes back is spread over the rings.
    std::vector<Vec> tangent(segments), normal(segments);
    for (int i = 0; i < segments; ++i) tangent[i] = Unit(knot.Tangent(2.0 * pi * i / segments));
    const Vec& t0 = tangent[0];
    const Vec axis = std::fabs(t0[0]) < std::fabs(t0[1]) ? (std::fabs(t0[0]) < std::fabs(t0[2]) ? Vec{1, 0, 0}
                                                                                                 : Vec{0, 0, 1})
                                                         : (std::fabs(t0[1]) < std::fabs(t0[2]) ? Vec{0, 1, 0}
                                                                                                : Vec{0, 0, 1});
    normal[0] = Unit(Cross(t0, axis));
    auto carry = [&](const Vec& n, const Vec& from, const Vec& to) {
        const Vec k = Cross(from, to);
        const double s = Length(k), c = Dot(from, to);
        return s < 1e-15 ? n : Unit(Rotate(n, Mul(k, 1.0 / s), c, s));
    };
    for (int i = 1; i < segments; ++i) normal[i] = carry(normal[i - 1], tangent[i - 1], tangent[i]);
    const Vec back = carry(normal[segments - 1], tangent[segments - 1], t0);
    const double twist = std::atan2(Dot(Cross(normal[0], back), t0), Dot(normal[0], back));

    KnotTube mesh;
    mesh.points.reserve(static_cast<size_t>(segments) * sides);
    for (int i = 0; i < segments; ++i) {
        const Vec centre = knot.At(2.0 * pi * i / segments);
        const Vec& n = normal[i];
        const Vec b = Cross(tangent[i], n);
        for (int j = 0; j < sides; ++j) {
            const double a = 2.0 * pi * j / sides - twist * i / segments;
            mesh.points.push_back(Add(centre, Add(Mul(n, radius * std::cos(a)), Mul(b, radius * std::sin(a)))));
        }
    }
    // Quad (i, j), (i+1, j), (i+1, j+1), (i, j+1) as (a, b, c) and (c, d, a),
    // as make_torus has it: (b - a) x (c - a) points into the tube.
    auto index = [&](int i, int j) {
        return static_cast<uint32_t>((i % segments) * sides + (j % sides));
    };
    mesh.triangles.reserve(2 * mesh.points.size());
    for (int i = 0; i < segments; ++i)
        for (int j = 0; j < sides; ++j) {
            const uint32_t a = index(i, j), b = index(i + 1, j), c = index(i + 1, j + 1), d = index(i, j + 1);
            mesh.triangles.push_back({a, b, c});
            mesh.triangles.push_back({c, d, a});
        }
    return mesh;
}


MeshData KnotMesh(int segments, int sides, int p, int q) {
    const KnotTube tube = MakeKnotTube(segments, sides, p, q);
    MeshData mesh;
    mesh.name = "knot";
    mesh.xyz.reserve(3 * tube.points.size());
    for (const Vec& v : tube.points)
        for (double c : v) mesh.xyz.push_back(static_cast<float>(c));
    mesh.corners.reserve(3 * tube.triangles.size());
    for (const auto& t : tube.triangles)
        for (uint32_t c : t) mesh.corners.push_back(static_cast<int32_t>(c));
    return mesh;
}

}  // namespace vx
