/*
 * Edits a mesh in place: merging equal points, dropping triangles that repeat a point, reversing
 * the winding and splitting points along creases. Welding can leave triangles with a repeated
 * corner, which the dropping step then finds by number. Welding after a crease split would undo
 * it, since the copies have the same coordinates. The corner edits move corner_uv along when it
 * has two floats per corner; point_uv and seam_origin are left as they were.
 */
#include "model/mesh_edit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace vx {
namespace {

// A point's coordinates as bits, -0 made +0 so that it welds with +0.
struct PointKey {
    uint32_t x, y, z;
    bool operator==(const PointKey&) const = default;
};

// Equality is exact, without a tolerance: coordinates one float step apart stay two points.
PointKey KeyOf(const float* p) {
    return {std::bit_cast<uint32_t>(p[0] + 0.0f), std::bit_cast<uint32_t>(p[1] + 0.0f),
            std::bit_cast<uint32_t>(p[2] + 0.0f)};
}

uint64_t Hash(const PointKey& k) {
    uint64_t h = (static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ull) ^ k.y;
    h = (h * 0xC2B2AE3D27D4EB4Full) ^ k.z;
    h *= 0x165667B19E3779F9ull;
    // Multiplying carries bits only upwards, and floats such as 1.0 and 2.0 differ only in their
    // high bits. WeldPoints masks off all but the low bits, so the high ones are folded down to
    // keep such points from sharing a slot.
    return h ^ (h >> 29);
}

struct Normal {
    double x = 0, y = 0, z = 0;
    bool valid = false;
};

// Unit cross product of the edges from the first corner: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1),
// and swapping two corners turns it round. A triangle without area or with a non-finite coordinate
// stays not valid.
Normal FaceNormal(const MeshData& mesh, int t) {
    const float* a = &mesh.xyz[3 * static_cast<size_t>(mesh.corners[3 * t])];
    const float* b = &mesh.xyz[3 * static_cast<size_t>(mesh.corners[3 * t + 1])];
    const float* c = &mesh.xyz[3 * static_cast<size_t>(mesh.corners[3 * t + 2])];
    const double ux = double(b[0]) - a[0], uy = double(b[1]) - a[1], uz = double(b[2]) - a[2];
    const double vx = double(c[0]) - a[0], vy = double(c[1]) - a[1], vz = double(c[2]) - a[2];
    Normal n{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
    const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (length > 0 && std::isfinite(length)) {
        n.x /= length, n.y /= length, n.z /= length;
        n.valid = true;
    }
    return n;
}

}  // namespace

// Keeps the first of equal points, in their old order: points A, B, A become A, B with renumber 0,
// 1, 0. Corners must already be in range, as they index renumber unchecked.
void WeldPoints(MeshData& mesh) {
    const size_t n = static_cast<size_t>(mesh.points());
    // A power of two lets the mask stand in for a modulo, and at least twice the points leaves
    // empty slots, so that each probe ends. 9 points get 32 slots.
    size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;
    // Open addressing: slot holds a new point number + 1, 0 when empty.
    std::vector<uint32_t> slots(capacity, 0);
    std::vector<int32_t> renumber(n);
    std::vector<float> welded;
    welded.reserve(mesh.xyz.size());
    constexpr size_t kAhead = 16;  // the table is far larger than the caches: ask for slots early
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(&slots[Hash(KeyOf(&mesh.xyz[3 * (i + kAhead)])) & (capacity - 1)]);
        const PointKey key = KeyOf(&mesh.xyz[3 * i]);
        size_t at = Hash(key) & (capacity - 1);
        for (;; at = (at + 1) & (capacity - 1)) {
            if (slots[at] == 0) {
                slots[at] = static_cast<uint32_t>(welded.size() / 3 + 1);
                renumber[i] = static_cast<int32_t>(welded.size() / 3);
                welded.insert(welded.end(), &mesh.xyz[3 * i], &mesh.xyz[3 * i] + 3);
                break;
            }
            const size_t w = slots[at] - 1;
            // A taken slot may hold another point that hashed nearby, so the coordinates decide.
            if (KeyOf(&welded[3 * w]) == key) {
                renumber[i] = static_cast<int32_t>(w);
                break;
            }
        }
    }
    for (int32_t& c : mesh.corners) c = renumber[static_cast<size_t>(c)];
    mesh.xyz = std::move(welded);
}

void DropDegenerateTriangles(MeshData& mesh) {
    // Must be decided before corners shrinks below, or the sizes would no longer match.
    const bool uv = mesh.corner_uv.size() == 2 * mesh.corners.size();
    size_t kept = 0;
    for (size_t t = 0; t + 2 < mesh.corners.size(); t += 3) {
        const int32_t a = mesh.corners[t], b = mesh.corners[t + 1], c = mesh.corners[t + 2];
        if (a == b || b == c || a == c) continue;
        // kept never passes t, so no triangle is overwritten before it is read.
        mesh.corners[kept] = a, mesh.corners[kept + 1] = b, mesh.corners[kept + 2] = c;
        if (uv) std::copy_n(&mesh.corner_uv[2 * t], 6, &mesh.corner_uv[2 * kept]);
        kept += 3;
    }
    mesh.corners.resize(kept);
    if (uv) mesh.corner_uv.resize(2 * kept);
}

// Swaps the second and third corners with their u, v pairs; the first stays, and a second call
// restores the mesh.
void FlipWinding(MeshData& mesh) {
    const bool uv = mesh.corner_uv.size() == 2 * mesh.corners.size();
    for (size_t t = 0; t + 2 < mesh.corners.size(); t += 3) {
        std::swap(mesh.corners[t + 1], mesh.corners[t + 2]);
        if (uv) {
            std::swap(mesh.corner_uv[2 * t + 2], mesh.corner_uv[2 * t + 4]);
            std::swap(mesh.corner_uv[2 * t + 3], mesh.corner_uv[2 * t + 5]);
        }
    }
}

// Sorts the triangles round each point into groups, each compared with the group's first valid
// normal, not with its neighbours. So triangle order matters: at a limit of 50 degrees, normals at
// 0, 40 and 80 degrees give two groups, 0 with 40, and 80 alone.
void SplitCreases(MeshData& mesh, double degrees) {
    const int points = mesh.points(), triangles = mesh.triangles();
    // Same group when the normals are at most `degrees` apart; a little
    // slack so that 90 degrees against --crease 90 stays one group.
    const double min_cos = std::cos(degrees * 3.14159265358979323846 / 180.0) - 1e-12;
    std::vector<Normal> normal(static_cast<size_t>(triangles));
    for (int t = 0; t < triangles; ++t) normal[t] = FaceNormal(mesh, t);

    // The triangles at each point, in triangle order (corner slots 3t + k).
    std::vector<int32_t> first(static_cast<size_t>(points) + 1, 0);
    // Counts go one place up so that the running sum gives starts: corners 0 1 2 0 2 3 make first
    // 0 2 3 5 6, and point 0 owns slot[0] and slot[1], holding corners 0 and 3.
    for (int32_t c : mesh.corners) ++first[static_cast<size_t>(c) + 1];
    for (int p = 0; p < points; ++p) first[p + 1] += first[p];
    std::vector<int32_t> slot(mesh.corners.size());
    {
        std::vector<int32_t> fill(first.begin(), first.end() - 1);
        for (size_t k = 0; k < mesh.corners.size(); ++k) slot[fill[mesh.corners[k]]++] = static_cast<int32_t>(k);
    }

    std::vector<Normal> group_normal;
    std::vector<int32_t> group_point;
    for (int p = 0; p < points; ++p) {
        group_normal.clear();
        group_point.clear();
        for (int32_t s = first[p]; s < first[p + 1]; ++s) {
            const int32_t k = slot[s];
            const Normal& n = normal[k / 3];
            size_t g = 0;
            // A face without a normal skips the search and joins group 0, or begins it when there
            // is none, so it never causes a copy.
            if (n.valid || group_normal.empty()) {
                for (; g < group_normal.size(); ++g) {
                    const Normal& m = group_normal[g];
                    if (!m.valid || !n.valid || n.x * m.x + n.y * m.y + n.z * m.z >= min_cos) break;
                }
            }
            if (g == group_normal.size()) {
                // The first group keeps the point; each further one is a copy.
                int32_t q = p;
                if (g > 0) {
                    // Copies go past the old points, which the outer loop does not reach, so they
                    // are not split again.
                    q = static_cast<int32_t>(mesh.xyz.size() / 3);
                    const size_t from = 3 * static_cast<size_t>(p);
                    mesh.xyz.push_back(mesh.xyz[from]);
                    mesh.xyz.push_back(mesh.xyz[from + 1]);
                    mesh.xyz.push_back(mesh.xyz[from + 2]);
                }
                group_normal.push_back(n);
                group_point.push_back(q);
            } else if (!group_normal[g].valid && n.valid) {
                group_normal[g] = n;  // a group begun by a face with no area takes the first real normal
            }
            mesh.corners[k] = group_point[g];
        }
    }
}

}  // namespace vx
