/*
 * Turns a file whose format is already decided into a MeshData. A .plg goes through the scene's
 * tables and is copied back out of them; other known formats go to the importer.
 */
#include "model/mesh_file.h"

#include "core/fatal_error.h"
#include "core/scene_state.h"
#include "model/mesh_import.h"
#include "model/mesh_install.h"
#include "model/object_reader.h"
#include "platform/files.h"

namespace vx {

std::string MeshFormatList() { return std::string(".plg, ") + kImportedMeshFormats; }

MeshData ReadMeshFile(const std::string& file, const MeshFormat& format, std::optional<UpAxis> up,
                      const TextureReader* texture) {
    switch (format.kind) {
        case MeshFormat::kPlg:
            ScanObject(file);
            CreateObjectTables();
            ReadObject(file, scene.point_count, scene.poly_count);
            return MeshOfScene();
        case MeshFormat::kImported:
            return ImportMesh(file, format.extension, up, texture);
        case MeshFormat::kUnknown:
            break;
    }
    // DetectMeshFormat also gives kUnknown for a file it cannot open, so the file's own problem is
    // reported before its format is blamed.
    if (const std::string problem = FileProblem(file); !problem.empty()) RejectFile(file, problem);
    RejectFile(file, "not a mesh format Veltrix reads (" + MeshFormatList() + ")");
}

}  // namespace vx
