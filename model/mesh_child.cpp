/*
 * Carries a mesh from a child process to the parent as one run of bytes. The lambda runs the
 * reader and appends five tables; the parent takes them back and checks the sizes and corner
 * numbers before it returns the mesh. The tables bear no names, so both sides must keep the same
 * order. Fields not packed, such as name and point_uv, come back empty.
 */
#include "model/mesh_child.h"

#include <cstdint>
#include <vector>

#include "core/fatal_error.h"
#include "sandbox/child_process.h"
#include "sandbox/reply_codec.h"

namespace vx {

MeshData RunMeshInChild(const std::function<MeshData()>& work, const std::string& file, unsigned long long file_bytes) {
    const std::vector<char> reply = RunInChild(
        [&] {
            const MeshData mesh = work();
            std::vector<char> out;
            AppendTable(out, mesh.xyz);
            AppendTable(out, mesh.corners);
            AppendTable(out, std::vector<char>(mesh.note.begin(), mesh.note.end()));
            AppendTable(out, mesh.corner_uv);
            AppendTable(out, mesh.texture_map);
            return out;
        },
        file, file_bytes);
    size_t at = 0;
    MeshData mesh;
    mesh.xyz = TakeTable<float>(reply, at, file);
    mesh.corners = TakeTable<int32_t>(reply, at, file);
    const std::vector<char> note = TakeTable<char>(reply, at, file);
    mesh.note.assign(note.begin(), note.end());
    mesh.corner_uv = TakeTable<float>(reply, at, file);
    mesh.texture_map = TakeTable<uint8_t>(reply, at, file);
    if (mesh.xyz.size() % 3 != 0) RejectFile(file, "the importer's reply is cut short");
    // With 12 floats there are 4 points, so corners 0 to 3 pass; without points every corner is
    // refused.
    for (const int32_t c : mesh.corners)
        if (c < 0 || static_cast<size_t>(c) >= mesh.xyz.size() / 3)
            RejectFile(file, "the importer's reply names a point that is not there");
    if (!mesh.corner_uv.empty() && mesh.corner_uv.size() != 2 * mesh.corners.size())
        RejectFile(file, "the importer's reply is cut short");
    // Either no map or exactly 4096 indices and 768 colour bytes, 4864 in all.
    if (!mesh.texture_map.empty() && mesh.texture_map.size() != 64 * 64 + 3 * 256)
        RejectFile(file, "the importer's reply is cut short");
    return mesh;
}

}  // namespace vx
