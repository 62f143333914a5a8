// Meshes in other formats, through Assimp: OBJ (its MTL ignored), STL,
// PLY, OFF, glTF 2.0 / GLB, 3DS, Collada, FBX. Only these importers are
// reachable; every mesh of the scene is taken with its node transforms,
// triangulated, identical points welded and degenerate triangles dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "model/mesh_data.h"
#include "model/up_axis.h"

namespace vx {

// The formats, for messages: "OBJ, STL, PLY, OFF, glTF/GLB, 3DS, Collada, FBX".
extern const char kImportedMeshFormats[];

// The mesh of a file, read as `extension` (".stl", ...; by default the
// file's own). Any problem (unreadable, unsupported, empty, truncated,
// more than kMaxImportEntries points or triangles) is RejectFile. `up`
// names the file's up axis (by default the format's habit).
MeshData ImportMesh(const std::string& file, const std::string& extension = "", std::optional<UpAxis> up = {});

// The same from bytes in memory; `extension` (".stl", ".glb", ...) names
// the format, `file` is only for messages.
MeshData ImportMeshBytes(const uint8_t* data, size_t size, const std::string& extension, const std::string& file,
                         std::optional<UpAxis> up = {});

}  // namespace vx
