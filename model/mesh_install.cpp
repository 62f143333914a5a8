#include "model/mesh_install.h"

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
    for (int t = 0; t < s.poly_count; ++t)
        for (int k = 1; k <= 3; ++k) s.poly_vertex(t + 1, k) = mesh.corners[3 * static_cast<size_t>(t) + k - 1] + 1;
    PrepareMesh();
}

MeshData MeshOfScene() {
    const Scene& s = scene;
    MeshData mesh;
    mesh.name = s.object_name;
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
    if (options.crease) SplitCreases(mesh, *options.crease);
}

}  // namespace vx
