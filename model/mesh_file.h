// A mesh file of any format read into a MeshData (no preparation).
#pragma once

#include <optional>
#include <string>

#include "model/mesh_data.h"
#include "model/mesh_format.h"
#include "model/mesh_texture.h"
#include "model/up_axis.h"

namespace vx {

// A .plg through our own reader (its messages and errors as ever; it uses
// the scene's object tables on the way), any other format through the
// importer, turned so that `up` (by default the format's habit) is up; a
// .plg keeps its own axes. A format no reader takes is RejectFile.
// With a `texture` reader, an imported model's own texture too (a .plg has none).
MeshData ReadMeshFile(const std::string& file, const MeshFormat& format, std::optional<UpAxis> up = {},
                      const TextureReader* texture = nullptr);

// The formats, for messages: ".plg, OBJ, STL, ...".
std::string MeshFormatList();

}  // namespace vx
