#include "model/mesh_import.h"

#include <assimp/Importer.hpp>
#include <assimp/BaseImporter.h>
#include <assimp/DefaultLogger.hpp>
#include <assimp/LogStream.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fatal_error.h"
#include "core/printable_text.h"
#include "core/scene_state.h"
#include "model/mesh_child.h"
#include "model/mesh_edit.h"
#include "model/mesh_format.h"
#include "model/mesh_texture.h"
#include "model/model_folder_io.h"
#include "model/obj_name_lines.h"
#include "model/up_axis.h"
#include "platform/files.h"

namespace vx {

const char kImportedMeshFormats[] = "OBJ, STL, PLY, OFF, glTF/GLB, 3DS, Collada, FBX";

namespace {

// What a file may make us hold: its bytes, and the points before welding
// (STL and OBJ give every triangle its own three, and a few more may lie
// unused).
constexpr unsigned long long kMaxFileBytes = 1ull << 30;
constexpr size_t kMaxRawPoints = 4 * static_cast<size_t>(kMaxImportEntries);
// Assimp expands a node listed twice into two copies, so a graph that
// repeats its parts (each node naming the next twice, 20 deep) arrives as
// a million nodes: no real scene has this many.
constexpr size_t kMaxNodes = 1 << 18;

// "3,400,112"
std::string Grouped(unsigned long long n) {
    std::string digits = std::to_string(n), out;
    for (size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
        out += digits[k];
    }
    return out;
}

// Whether an importer's extension list ("stl stlb", ...) names one of ours.
bool ReadsOurFormat(const char* list) {
    static const char* const kOurs[] = {"obj", "stl", "ply", "off", "gltf", "glb", "3ds", "dae", "fbx"};
    std::string_view rest(list ? list : "");
    while (!rest.empty()) {
        const size_t space = rest.find(' ');
        const std::string_view one = rest.substr(0, space);
        for (const char* ours : kOurs)
            if (one == ours) return true;
        if (space == std::string_view::npos) break;
        rest = rest.substr(space + 1);
    }
    return false;
}

// An importer with only the readers of our formats: no other parser of
// Assimp's is reachable from a file we are given.
void KeepOurImporters(Assimp::Importer& importer) {
    std::vector<Assimp::BaseImporter*> others;
    for (size_t i = 0; i < importer.GetImporterCount(); ++i) {
        const aiImporterDesc* info = importer.GetImporterInfo(i);
        if (!info || !ReadsOurFormat(info->mFileExtensions)) others.push_back(importer.GetImporter(i));
    }
    for (Assimp::BaseImporter* other : others) {
        importer.UnregisterLoader(other);
        delete other;  // unregistering hands it back to us
    }
}

constexpr unsigned kSteps = aiProcess_ValidateDataStructure | aiProcess_Triangulate | aiProcess_SortByPType;

void ConfigureImporter(Assimp::Importer& importer) {
    KeepOurImporters(importer);
    // Points and lines are no surfaces.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
}

// Other formats are right-handed with counter-clockwise faces seen from
// outside; the change to the viewer's left-handed axes mirrors the mesh
// once, which turns those faces clockwise as the .plg convention has them
// and shows the model upright from its front, not mirrored.
aiVector3D InViewerAxes(const aiVector3D& p, UpAxis up) {
    aiVector3D v = p;
    ToViewerAxes(up, v.x, v.y, v.z);
    return v;
}

// Every mesh of every node, moved by the node's transforms; checks what
// the importer gives before using it.
MeshData Gather(const aiScene* imported, const std::string& file, UpAxis up, const ModelTexture& texture) {
    MeshData mesh;
    // Corners of meshes without the texture's coordinates have none (NaN).
    const float none = std::numeric_limits<float>::quiet_NaN();
    if (!imported || !imported->mRootNode) RejectFile(file, "the file holds no scene");
    struct Pending {
        const aiNode* node;
        aiMatrix4x4 transform;
    };
    std::vector<Pending> pending{{imported->mRootNode, imported->mRootNode->mTransformation}};
    size_t triangles = 0, nodes = 0;
    while (!pending.empty()) {
        const Pending at = pending.back();
        pending.pop_back();
        // A node graph that loops would be walked for ever.
        if (++nodes > kMaxNodes) RejectFile(file, "more than " + Grouped(kMaxNodes) + " scene nodes");
        for (unsigned c = 0; c < at.node->mNumChildren; ++c) {
            const aiNode* child = at.node->mChildren[c];
            if (child) pending.push_back({child, at.transform * child->mTransformation});
        }
        for (unsigned m = 0; m < at.node->mNumMeshes; ++m) {
            const unsigned index = at.node->mMeshes[m];
            if (index >= imported->mNumMeshes || !imported->mMeshes[index]) continue;
            const aiMesh* part = imported->mMeshes[index];
            if (!part->mVertices) continue;
            const aiVector3D* uv = TextureCoordinatesOf(imported, part, texture);
            if (triangles + part->mNumFaces > static_cast<size_t>(kMaxImportEntries)) {
                size_t faces = 0;  // a count of triangles only
                for (unsigned f = 0; f < part->mNumFaces; ++f) faces += part->mFaces[f].mNumIndices == 3;
                if (triangles + faces > static_cast<size_t>(kMaxImportEntries))
                    RejectFile(file, Grouped(triangles + faces) + " triangles, more than " + Grouped(kMaxImportEntries));
            }
            const size_t base = mesh.xyz.size() / 3;
            if (base + part->mNumVertices > kMaxRawPoints)
                RejectFile(file, "more than " + Grouped(kMaxRawPoints) + " points before welding");
            for (unsigned v = 0; v < part->mNumVertices; ++v) {
                const aiVector3D p = InViewerAxes(at.transform * part->mVertices[v], up);
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                    RejectFile(file, "a point's coordinates are not finite");
                mesh.xyz.push_back(p.x);
                mesh.xyz.push_back(p.y);
                mesh.xyz.push_back(p.z);
            }
            for (unsigned f = 0; f < part->mNumFaces; ++f) {
                const aiFace& face = part->mFaces[f];
                if (face.mNumIndices != 3 || !face.mIndices) continue;
                for (int k = 0; k < 3; ++k)
                    if (face.mIndices[k] >= part->mNumVertices) RejectFile(file, "a triangle names a point that is not there");
                ++triangles;
                for (int k = 0; k < 3; ++k) mesh.corners.push_back(static_cast<int32_t>(base + face.mIndices[k]));
                if (!texture.found) continue;
                for (int k = 0; k < 3; ++k) {
                    // Pictures' rows run down; a file's v runs up.
                    const bool finite = uv && std::isfinite(uv[face.mIndices[k]].x) && std::isfinite(uv[face.mIndices[k]].y);
                    mesh.corner_uv.push_back(finite ? uv[face.mIndices[k]].x : none);
                    mesh.corner_uv.push_back(finite ? 1.0f - uv[face.mIndices[k]].y : none);
                }
            }
        }
    }
    return mesh;
}

// Name: the file's name without folder and extension, blanks made '_'.
std::string NameOf(const std::string& file) {
    size_t from = file.find_last_of('/');
    from = from == std::string::npos ? 0 : from + 1;
    std::string name = file.substr(from);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    for (char& c : name)
        if (c == ' ' || c == '\t' || static_cast<unsigned char>(c) < 32) c = '_';
    return name.empty() ? "mesh" : name;
}

// In the reader's child: the scene's triangles, welded, so that only the
// welded mesh crosses the pipe.
MeshData Welded(MeshData mesh) {
    WeldPoints(mesh);
    DropDegenerateTriangles(mesh);
    return mesh;
}

MeshData Finish(MeshData mesh, const std::string& file) {
    if (mesh.triangles() == 0) RejectFile(file, "the file holds no triangles");
    if (mesh.points() > kMaxImportEntries)
        RejectFile(file, Grouped(mesh.points()) + " points, more than " + Grouped(kMaxImportEntries));
    mesh.name = NameOf(file);
    return mesh;
}

// Assimp catches a failed allocation and gives its name as the error:
// std::bad_alloc, or a length no vector can hold ("vector" in the page's
// 32-bit build, where a 2 GiB array is past that).
bool SaysOutOfMemory(std::string why) {
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    return why.find("bad_alloc") != std::string::npos || why == "vector" || why.find("max_size") != std::string::npos;
}

// Assimp's reasons, the common ones in a user's words as the other
// formats' refusals have them.
std::string ImporterProblem(Assimp::Importer& importer) {
    std::string why = importer.GetErrorString();
    if (SaysOutOfMemory(why)) return "reading it needs more memory than allowed";
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    if (why.find("No suitable reader found") != std::string::npos)
        return "the file is cut short or damaged (no reader takes it)";
    if (why.find("contains no faces") != std::string::npos) return "the file holds no triangles (only points)";
    return why.empty() ? "the mesh cannot be read" : "the mesh cannot be read (" + why + ")";
}

// Faults a reader would take a long time to meet (it waits for them until
// its time is up): a PLY header that never ends.
void CheckHead(const std::string& extension, std::string_view head, const std::string& file) {
    if (extension == ".ply" && head.find("end_header") == std::string_view::npos)
        RejectFile(file, "the PLY header has no end_header line");
}

constexpr size_t kHeadBytes = 1 << 16;

// Some readers (FBX's) catch an object's failure, log it and leave the
// object out: a deflate bomb's failed allocation then looked like a file
// without triangles. The first error logged is kept for the reason.
class FirstError : public Assimp::LogStream {
public:
    void write(const char* message) override {
        if (!first.empty() || !message) return;
        first = message;
        // "Error, T0: FBX-Parser ...": the reader's words without the logger's.
        if (first.rfind("Error, T", 0) == 0 && first.find(": ") != std::string::npos)
            first = first.substr(first.find(": ") + 2);
    }
    std::string first;
};

// Installed once in the child, which ends after one import.
FirstError& ImporterErrors() {
    static FirstError* errors = [] {
        Assimp::DefaultLogger::create(nullptr, Assimp::Logger::NORMAL, 0);
        auto* stream = new FirstError;
        Assimp::DefaultLogger::get()->attachStream(stream, Assimp::Logger::Err);
        return stream;
    }();
    return *errors;
}

std::string WithoutTrailingBlanks(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// In the child: the scene of `file` (from `data` when given, read as
// `format`, "obj", "stl", ...), opening nothing outside the model's folder.
// With a texture reader, the model's own texture and its coordinates too;
// without, an OBJ's material file is not read at all.
MeshData ReadInChild(const std::string& file, const std::string& format, UpAxis up, const uint8_t* data,
                     size_t size, const TextureReader* texture_reader) {
    std::vector<uint8_t> whole;
    std::string without_names;
    if (format == "obj") {
        const std::optional<size_t> names =
            data ? CountObjNameLines(std::string_view(reinterpret_cast<const char*>(data), size))
                 : CountObjNameLinesOfFile(file);
        if (names && *names > kMaxObjNameLines) {
            if (!data) {
                if (FileReadUpTo(file, whole, kMaxFileBytes) != FileRead::kWhole) RejectFile(file, "cannot be read");
                data = whole.data();
                size = whole.size();
            }
            without_names = WithoutObjNameLines(std::string_view(reinterpret_cast<const char*>(data), size));
            std::vector<uint8_t>().swap(whole);
            data = reinterpret_cast<const uint8_t*>(without_names.data());
            size = without_names.size();
        }
    }
    FirstError& errors = ImporterErrors();
    errors.first.clear();
    Assimp::Importer importer;
    ConfigureImporter(importer);
    auto* io = new ModelFolderIO(file, format != "obj" || texture_reader);
    importer.SetIOHandler(io);  // the importer owns it
    const aiScene* imported =
        data ? importer.ReadFileFromMemory(data, size, kSteps, format.c_str()) : importer.ReadFile(file, kSteps);
    // An OBJ names only its material files: without them it is still the shape.
    const bool materials_refused = format == "obj" && !io->Refusal().empty();
    if (!io->Refusal().empty() && !materials_refused) RejectFile(file, io->Refusal());
    if (!imported) RejectFile(file, ImporterProblem(importer));
    const ModelTexture texture = texture_reader ? ChooseTexture(imported) : ModelTexture{};
    MeshData mesh = Welded(Gather(imported, file, up, texture));
    if (mesh.triangles() == 0 && !errors.first.empty()) {
        if (SaysOutOfMemory(errors.first)) RejectFile(file, "reading it needs more memory than allowed");
        RejectFile(file, "the mesh cannot be read (" + WithoutTrailingBlanks(errors.first) + ")");
    }
    if (!io->Ignored().empty())
        mesh.note = file + ": note: its material file \"" + io->Ignored().front() +
                    "\" is not read (Veltrix takes the shape alone)";
    if (materials_refused) mesh.note = file + ": note: " + io->Refusal() + "; the model is shown without its materials";
    if (texture.found && mesh.triangles() > 0)
        mesh.texture_map = ReadModelTexture(imported, texture, file, *texture_reader, mesh.note);
    if (mesh.texture_map.empty()) mesh.corner_uv.clear();
    return mesh;
}

void ShowNote(const MeshData& mesh) {
    if (mesh.note.empty()) return;
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", PrintableText(mesh.note).c_str());
}

}  // namespace

MeshData ImportMeshBytes(const uint8_t* data, size_t size, const std::string& extension, const std::string& file,
                         std::optional<UpAxis> up, const TextureReader* texture) {
    if (size == 0) RejectFile(file, "the file is empty");
    if (size > kMaxFileBytes) RejectFile(file, "the file is larger than 1 GiB");
    CheckHead(extension, std::string_view(reinterpret_cast<const char*>(data), std::min(size, kHeadBytes)), file);
    const std::string hint = extension.empty() || extension[0] != '.' ? extension : extension.substr(1);
    MeshData mesh = Finish(
        RunMeshInChild([&] { return ReadInChild(file, hint, up.value_or(DefaultUpAxis(hint)), data, size, texture); }, file,
                       size),
        file);
    ShowNote(mesh);
    return mesh;
}

MeshData ImportMesh(const std::string& file, const std::string& extension, std::optional<UpAxis> up,
                    const TextureReader* texture) {
    if (const std::string problem = FileProblem(file); !problem.empty()) RejectFile(file, problem);
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) RejectFile(file, "cannot be opened");
    const auto end = in.tellg();
    if (end <= 0) RejectFile(file, "the file is empty");
    if (static_cast<unsigned long long>(end) > kMaxFileBytes) RejectFile(file, "the file is larger than 1 GiB");
    if (!extension.empty() && extension != LowerExtension(file)) {
        // Its content says another format than its name: from memory, as that.
        std::vector<uint8_t> bytes(static_cast<size_t>(end));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), end)) RejectFile(file, "cannot be read");
        return ImportMeshBytes(bytes.data(), bytes.size(), extension, file, up, texture);
    }
    std::string head(std::min(static_cast<size_t>(end), kHeadBytes), '\0');
    in.seekg(0);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    CheckHead(LowerExtension(file), head, file);
    // By its path, so that a .gltf finds its buffers and an .obj its neighbours.
    const std::string format = LowerExtension(file).substr(LowerExtension(file).empty() ? 0 : 1);
    const UpAxis axis = up.value_or(DefaultUpAxis(LowerExtension(file)));
    MeshData mesh = Finish(RunMeshInChild([&] { return ReadInChild(file, format, axis, nullptr, 0, texture); }, file,
                                          static_cast<unsigned long long>(end)),
                           file);
    ShowNote(mesh);
    return mesh;
}

}  // namespace vx
