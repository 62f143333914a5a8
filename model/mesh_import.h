// Meshes in other formats, through Assimp: OBJ, STL,
// PLY, OFF, glTF 2.0 / GLB, 3DS, Collada, FBX. Only these importers are
// reachable; every mesh of the scene is taken with its node transforms,
// triangulated, identical points welded and degenerate triangles dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "model/mesh_data.h"
#include "model/mesh_texture.h"
#include "model/up_axis.h"

namespace vx {

// The formats, for messages: "OBJ, STL, PLY, OFF, glTF/GLB, 3DS, Collada, FBX".
extern const char kImportedMeshFormats[];

// The mesh of a file, read as `extension` (".stl", ...; by default the
// file's own). Any problem (unreadable, unsupported, empty, truncated,
// more than kMaxImportEntries points or triangles) is RejectFile. `up`
// names the file's up axis (by default the format's habit). With a
// `texture` reader, the model's own texture (MeshData::texture_map) and
// its coordinates are read too (an OBJ's material file among them), in the
// same child; a texture that cannot be had leaves a note, not a refusal.
MeshData ImportMesh(const std::string& file, const std::string& extension = "", std::optional<UpAxis> up = {},
                    const TextureReader* texture = nullptr);

// The same from bytes in memory; `extension` (".stl", ".glb", ...) names
// the format, `file` is only for messages (and the folder of references).
MeshData ImportMeshBytes(const uint8_t* data, size_t size, const std::string& extension, const std::string& file,
                         std::optional<UpAxis> up = {}, const TextureReader* texture = nullptr);

}  // namespace vx
