/*
 * Carries a mesh between MeshData and the scene's object tables, and applies the chosen edits to a
 * MeshData. MeshData numbers points from 0 in flat arrays, while the scene's tables number points,
 * triangles and corners from 1, so each crossing shifts by one.
 */
#include "model/mesh_install.h"

#include <cmath>

#include "core/scene_state.h"
#include "model/mesh_edit.h"
#include "model/mesh_preparation.h"

namespace vx {

void InstallMesh(const MeshData& mesh) {
    Scene& s = scene;
    s.object_name = mesh.name + ' ';
    s.point_count = mesh.points();
    s.poly_count = mesh.triangles();
    CreateObjectTables(kMaxImportEntries);
    for (int i = 0; i < s.point_count; ++i) {
        s.point_x[i + 1] = mesh.xyz[3 * static_cast<size_t>(i)];
        s.point_y[i + 1] = mesh.xyz[3 * static_cast<size_t>(i) + 1];
        s.point_z[i + 1] = mesh.xyz[3 * static_cast<size_t>(i) + 2];
    }
    // Points copied at UV seams take their normals from the point they were
    // copied from: the normals are formed over the welded corners.
    const bool seams = mesh.seam_origin.size() == static_cast<size_t>(s.point_count);
    // If point 9 was copied from point 2, a corner on 9 is entered as 2 for now, which the loop
    // below stores as 3.
    const auto corner = [&](size_t k) { return seams ? mesh.seam_origin[mesh.corners[k]] : mesh.corners[k]; };
    for (int t = 0; t < s.poly_count; ++t)
        for (int k = 1; k <= 3; ++k) s.poly_vertex(t + 1, k) = corner(3 * static_cast<size_t>(t) + k - 1) + 1;
    PrepareMesh();
    if (!seams) return;
    for (int i = 1; i <= s.point_count; ++i) {
        const int from = mesh.seam_origin[static_cast<size_t>(i - 1)] + 1;
        for (int c = 1; c <= 3; ++c) s.point_normal(i, c) = s.point_normal(from, c);
    }
    // Only after PrepareMesh may the corners name the copies; earlier, each side of a seam would
    // get normals from its own faces alone.
    for (int t = 0; t < s.poly_count; ++t)
        for (int k = 1; k <= 3; ++k) s.poly_vertex(t + 1, k) = mesh.corners[3 * static_cast<size_t>(t) + k - 1] + 1;
    if (mesh.point_uv.size() != 2 * static_cast<size_t>(s.point_count)) return;
    s.point_texture.Create(static_cast<size_t>(s.point_count) + 1);
    for (int i = 1; i <= s.point_count; ++i) {
        const float u = mesh.point_uv[2 * static_cast<size_t>(i - 1)], v = mesh.point_uv[2 * static_cast<size_t>(i - 1) + 1];
        // NaN marks a point without texture coordinates; its row is left as created, without the 1
        // in the third column.
        if (std::isnan(u) || std::isnan(v)) continue;
        s.point_texture(i, 1) = u;
        s.point_texture(i, 2) = v;
        s.point_texture(i, 3) = 1.0f;
    }
}

MeshData MeshOfScene() {
    const Scene& s = scene;
    MeshData mesh;
    mesh.name = s.object_name;
    // Takes off the blank that InstallMesh appends, so a name survives the round trip.
    if (!mesh.name.empty() && mesh.name.back() == ' ') mesh.name.pop_back();
    mesh.xyz.reserve(3 * static_cast<size_t>(s.point_count));
    for (int i = 1; i <= s.point_count; ++i) {
        mesh.xyz.push_back(s.point_x[i]);
        mesh.xyz.push_back(s.point_y[i]);
        mesh.xyz.push_back(s.point_z[i]);
    }
    mesh.corners.reserve(3 * static_cast<size_t>(s.poly_count));
    for (int t = 1; t <= s.poly_count; ++t)
        for (int k = 1; k <= 3; ++k) mesh.corners.push_back(s.poly_vertex(t, k) - 1);
    return mesh;
}

void ApplyMeshOptions(MeshData& mesh, const MeshOptions& options) {
    if (options.flip) FlipWinding(mesh);
    // The crease value is the angle in degrees; when it is not set, points stay shared.
    if (options.crease) SplitCreases(mesh, *options.crease);
}

}  // namespace vx
