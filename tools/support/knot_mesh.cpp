#include "tools/support/knot_mesh.h"

#include <cmath>
#include <string>

namespace vx {
namespace {

struct V3 {
    double x, y, z;
};
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Unit(V3 a) {
    const double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return {a.x / l, a.y / l, a.z / l};
}

double SixVolume(const MeshData& m) {
    double v = 0;
    for (int t = 0; t < m.triangles(); ++t) {
        const float* a = &m.xyz[3 * m.corners[3 * t]];
        const float* b = &m.xyz[3 * m.corners[3 * t + 1]];
        const float* c = &m.xyz[3 * m.corners[3 * t + 2]];
        v += double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
             double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
             double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
    }
    return v;
}

}  // namespace

MeshData KnotMesh(int segments, int sides, int p, int q) {
    constexpr double kTwoPi = 6.283185307179586;
    constexpr double kTube = 0.4;
    MeshData m;
    m.name = "knot";
    m.xyz.reserve(3 * static_cast<size_t>(segments) * sides);
    for (int i = 0; i < segments; ++i) {
        const double t = kTwoPi * i / segments;
        const double r = 2.0 + std::cos(q * t);
        const V3 c{r * std::cos(p * t), -std::sin(q * t), r * std::sin(p * t)};  // the knot lies around the y axis
        const double dr = -q * std::sin(q * t);
        const V3 tangent = Unit({dr * std::cos(p * t) - r * p * std::sin(p * t), -q * std::cos(q * t),
                                 dr * std::sin(p * t) + r * p * std::cos(p * t)});
        // Its horizontal speed never vanishes, so the frame from the axis is sound.
        const V3 n = Unit(Cross(tangent, {0, 1, 0}));
        const V3 b = Cross(tangent, n);
        for (int j = 0; j < sides; ++j) {
            const double s = kTwoPi * j / sides;
            m.xyz.push_back(static_cast<float>(c.x + kTube * (std::cos(s) * n.x + std::sin(s) * b.x)));
            m.xyz.push_back(static_cast<float>(c.y + kTube * (std::cos(s) * n.y + std::sin(s) * b.y)));
            m.xyz.push_back(static_cast<float>(c.z + kTube * (std::cos(s) * n.z + std::sin(s) * b.z)));
        }
    }
    m.corners.reserve(6 * static_cast<size_t>(segments) * sides);
    for (int i = 0; i < segments; ++i)
        for (int j = 0; j < sides; ++j) {
            const int a = i * sides + j, b = i * sides + (j + 1) % sides;
            const int c = ((i + 1) % segments) * sides + (j + 1) % sides, d = ((i + 1) % segments) * sides + j;
            m.corners.insert(m.corners.end(), {a, b, c, c, d, a});
        }
    // Whichever way the frame turned, end clockwise seen from outside.
    if (SixVolume(m) > 0)
        for (size_t k = 0; k < m.corners.size(); k += 3) std::swap(m.corners[k + 1], m.corners[k + 2]);
    return m;
}

}  // namespace vx
