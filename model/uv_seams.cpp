/*
 * Gives each point of a textured mesh a single UV in map units. MapCoordinates first converts the
 * corners' UVs, leaving NaN where a triangle has none; SplitUvSeams then walks the corners, lets a
 * point keep the first UV it meets, and redirects corners that disagree to copies appended after
 * the original points. SeamKey and SeamHash let corners with the same point and UV share one copy.
 */
#include "model/uv_seams.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

namespace vx {

const float kLargestTextureCoordinate = std::nextafter(64.0f, 0.0f);

namespace {

constexpr double kMapUnits = 64.0;
constexpr uint32_t kNoCoordinate = 0x7FC00000u;  // one NaN for every corner without

// Equal UVs must give equal bits: adding 0.0f turns -0 into +0, and every NaN becomes the same
// one, since NaN never compares equal to itself.
uint32_t Bits(float v) { return std::isnan(v) ? kNoCoordinate : std::bit_cast<uint32_t>(v + 0.0f); }

struct SeamKey {
    int32_t point;
    uint32_t u, v;
    bool operator==(const SeamKey&) const = default;
};

struct SeamHash {
    size_t operator()(const SeamKey& k) const {
        uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(k.point)) * 0x9E3779B97F4A7C15ull) ^ k.u;
        h = (h * 0xC2B2AE3D27D4EB4Full) ^ k.v;
        return static_cast<size_t>(h ^ (h >> 31));
    }
};

// The corners' UVs in map units, a triangle's three moved together.
std::vector<float> MapCoordinates(const MeshData& mesh) {
    const float none = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> uv(mesh.corner_uv.size(), none);
    for (size_t t = 0; t + 2 < mesh.corners.size(); t += 3) {
        const float* c = &mesh.corner_uv[2 * t];
        bool whole = true;
        for (int k = 0; k < 6; ++k) whole = whole && std::isfinite(c[k]);
        if (!whole) continue;  // a corner without: the triangle keeps the flat projection
        // The lowest corner picks the tile for all three: u of 1.25, 1.5 and 1.75 gives tile 1 and
        // then 16, 32 and 48. A corner beyond that tile is clamped to its edge.
        const double tile_u = std::floor(std::min({c[0], c[2], c[4]}));
        const double tile_v = std::floor(std::min({c[1], c[3], c[5]}));
        for (int k = 0; k < 3; ++k) {
            const double u = std::clamp((c[2 * k] - tile_u) * kMapUnits, 0.0, kMapUnits);
            const double v = std::clamp((c[2 * k + 1] - tile_v) * kMapUnits, 0.0, kMapUnits);
            // The limit is applied after the narrowing, because a double just under 64 can round
            // up to 64.0f.
            uv[2 * (t + k)] = std::min(static_cast<float>(u), kLargestTextureCoordinate);
            uv[2 * (t + k) + 1] = std::min(static_cast<float>(v), kLargestTextureCoordinate);
        }
    }
    return uv;
}

}  // namespace

void SplitUvSeams(MeshData& mesh) {
    if (!mesh.textured()) return;
    const std::vector<float> uv = MapCoordinates(mesh);
    const size_t points = static_cast<size_t>(mesh.points());
    const float none = std::numeric_limits<float>::quiet_NaN();
    mesh.point_uv.assign(2 * points, none);
    mesh.seam_origin.resize(points);
    for (size_t p = 0; p < points; ++p) mesh.seam_origin[p] = static_cast<int32_t>(p);
    // NaN is a valid UV here, so point_uv alone cannot show whether a point has been met.
    std::vector<bool> taken(points, false);
    std::unordered_map<SeamKey, int32_t, SeamHash> copies;
    for (size_t k = 0; k < mesh.corners.size(); ++k) {
        const int32_t p = mesh.corners[k];
        const float u = uv[2 * k], v = uv[2 * k + 1];
        if (!taken[p]) {
            // The first UV a point meets stays with the point.
            taken[p] = true;
            mesh.point_uv[2 * p] = u;
            mesh.point_uv[2 * p + 1] = v;
            continue;
        }
        if (Bits(mesh.point_uv[2 * p]) == Bits(u) && Bits(mesh.point_uv[2 * p + 1]) == Bits(v)) continue;
        const SeamKey key{p, Bits(u), Bits(v)};
        // The count before the append is the index the copy takes; a known key gives back its
        // earlier copy.
        auto [at, added] = copies.try_emplace(key, mesh.points());
        if (added) {
            const size_t from = 3 * static_cast<size_t>(p);
            mesh.xyz.insert(mesh.xyz.end(), {mesh.xyz[from], mesh.xyz[from + 1], mesh.xyz[from + 2]});
            mesh.point_uv.insert(mesh.point_uv.end(), {u, v});
            mesh.seam_origin.push_back(p);
        }
        mesh.corners[k] = at->second;
    }
}

}  // namespace vx
