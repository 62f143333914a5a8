// A mesh into the scene's object tables, and back out of them.
#pragma once

#include <optional>

#include "model/mesh_data.h"

namespace vx {

// Options of the modern door that change the mesh.
struct MeshOptions {
    bool flip = false;              // --flip
    std::optional<double> crease;   // --crease DEG: split at more than DEG degrees
};

// object_name, point_count and poly_count, the tables (up to
// kMaxImportEntries), points and triangles, then the preparation (normals,
// centring, normalising) with its messages, as for a .plg.
void InstallMesh(const MeshData& mesh);

// The points and triangles of the loaded object.
MeshData MeshOfScene();

// The options' edits, in order: flip, then crease.
void ApplyMeshOptions(MeshData& mesh, const MeshOptions& options);

}  // namespace vx
