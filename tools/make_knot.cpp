// make_knot: writes a (p, q) torus knot as a closed tube in any format the
// viewer reads: .plg and .off by hand, the others through Assimp's exporter.
//
// In the viewer's axes (x right, y into the screen, z down) the knot winds
// p times around the y axis and q times around a ring in the x-z plane, as
// the torus of make_torus lies, so that with all angles 0 the viewer looks
// through it. Its tube has N rings of M points (N * M points, 2 * N * M
// triangles) and no ends, so every edge has two triangles. Every format
// gets the same triangles in the same order: the .plg in the viewer's
// axes, clockwise seen from outside as make_torus writes them; the others
// in their own right-handed axes, y up (z up for STL and 3DS), where the
// mirror between the two frames makes the same corners run
// counter-clockwise. So an imported file draws the very knot of the .plg.
#include <CLI/CLI.hpp>
#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/mesh.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "core/scene_state.h"
#include "platform/atomic_file.h"
#include "tools/support/command_line.h"
#include "tools/support/knot_mesh.h"
#include "tools/support/mesh_output.h"

namespace {

constexpr const char* kTool = "make_knot";
// The peer benchmark reads .plg files this large; the viewer itself holds
// at most kMaxEntries of a .plg and kMaxImportEntries of the others.
constexpr long kMaxPlgEntries = 1048576;
// 3DS counts points and faces in 16 bits.
constexpr long kMax3dsEntries = 65535;
constexpr int kColour = 15;

struct Format {
    const char* name;
    const char* extension;
    const char* assimp_id;  // nullptr: written here
};

constexpr Format kFormats[] = {
    {"plg", ".plg", nullptr},     {"off", ".off", nullptr},       {"stl", ".stl", "stlb"},
    {"stl-ascii", ".stl", "stl"}, {"obj", ".obj", "objnomtl"},    {"ply", ".ply", "plyb"},
    {"ply-ascii", ".ply", "ply"}, {"gltf", ".gltf", "gltf2"},     {"glb", ".glb", "glb2"},
    {"3ds", ".3ds", "3ds"},       {"dae", ".dae", "collada"},     {"fbx", ".fbx", "fbx"},
    {"fbx-ascii", ".fbx", "fbxa"},
};

using Vec = std::array<double, 3>;
using Mesh = vx::KnotTube;

// A cube of side 2 about the origin, two triangles a face: seeds with hard
// edges for the readers.
Mesh MakeCube() {
    Mesh mesh;
    for (int i = 0; i < 8; ++i) mesh.points.push_back({i & 1 ? 1.0 : -1.0, i & 2 ? 1.0 : -1.0, i & 4 ? 1.0 : -1.0});
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& f : faces) {
        mesh.triangles.push_back({uint32_t(f[0]), uint32_t(f[1]), uint32_t(f[2])});
        mesh.triangles.push_back({uint32_t(f[2]), uint32_t(f[3]), uint32_t(f[0])});
    }
    return mesh;
}

// From the viewer's axes to a format's: y up (up is -z in the viewer, its
// depth y is the format's -z), or z up. Each is a mirror, which the
// importer undoes. Assimp reads 3DS as z up but writes it as given, so a
// 3DS gets z up here.
Vec FormatAxes(const Vec& v, bool z_up) { return z_up ? Vec{v[0], v[1], -v[2]} : Vec{v[0], -v[2], -v[1]}; }


int WriteFailure(const std::string& file, const std::string& why) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", kTool, file.c_str(), why.c_str());
    return 1;
}

// `file` whole from `write`, or not at all; a status.
int WriteWhole(const std::string& file, const std::function<bool(std::FILE*)>& write) {
    std::string error;
    if (vx::WriteWholeFile(file, write, error)) return 0;
    std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
    return 1;
}

// The bytes to `file`; a status.
int WriteBytes(const std::string& file, const void* data, size_t size) {
    return WriteWhole(file, [&](std::FILE* f) { return size == 0 || std::fwrite(data, 1, size, f) == size; });
}

// .plg (CR LF) and .off (LF): text written here.
int WriteText(const std::string& file, const Mesh& mesh, const std::string& name, bool plg) {
    return WriteWhole(file, [&](std::FILE* f) {
        const char* eol = plg ? "\r\n" : "\n";
        if (plg) std::fprintf(f, "%s %zu %zu\r\n", name.c_str(), mesh.points.size(), mesh.triangles.size());
        else std::fprintf(f, "OFF\n%zu %zu 0\n", mesh.points.size(), mesh.triangles.size());
        for (const Vec& point : mesh.points) {
            const Vec v = plg ? point : FormatAxes(point, false);
            std::fprintf(f, "%s %s %s%s", vx::FixedCoordinate(v[0]).c_str(), vx::FixedCoordinate(v[1]).c_str(),
                         vx::FixedCoordinate(v[2]).c_str(), eol);
        }
        for (const auto& t : mesh.triangles) {
            if (plg) std::fprintf(f, "%d 3 %u %u %u\r\n", kColour, t[0], t[1], t[2]);
            else std::fprintf(f, "3 %u %u %u\n", t[0], t[1], t[2]);
        }
        return std::ferror(f) == 0;
    });
}

// One mesh, one node, one material. The scene frees its arrays with
// delete[], so they are all made with new[].
aiScene* MakeScene(const Mesh& mesh, const std::string& name, bool z_up) {
    auto* scene = new aiScene;
    scene->mRootNode = new aiNode(name);
    scene->mRootNode->mNumMeshes = 1;
    scene->mRootNode->mMeshes = new unsigned int[1]{0};

    auto* material = new aiMaterial;
    const aiString material_name(name);
    material->AddProperty(&material_name, AI_MATKEY_NAME);
    const aiColor3D grey(0.8f, 0.8f, 0.8f);
    material->AddProperty(&grey, 1, AI_MATKEY_COLOR_DIFFUSE);
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial*[1]{material};

    auto* m = new aiMesh;
    scene->mNumMeshes = 1;
    scene->mMeshes = new aiMesh*[1]{m};
    m->mName = name;
    m->mMaterialIndex = 0;
    m->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    m->mNumVertices = static_cast<unsigned int>(mesh.points.size());
    m->mVertices = new aiVector3D[mesh.points.size()];
    for (size_t i = 0; i < mesh.points.size(); ++i) {
        const Vec v = FormatAxes(mesh.points[i], z_up);
        m->mVertices[i] =
            aiVector3D(static_cast<ai_real>(v[0]), static_cast<ai_real>(v[1]), static_cast<ai_real>(v[2]));
    }
    m->mNumFaces = static_cast<unsigned int>(mesh.triangles.size());
    m->mFaces = new aiFace[mesh.triangles.size()];
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        aiFace& face = m->mFaces[t];
        face.mNumIndices = 3;
        face.mIndices = new unsigned int[3]{mesh.triangles[t][0], mesh.triangles[t][1], mesh.triangles[t][2]};
    }
    return scene;
}

std::string Base64(const uint8_t* data, size_t size) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t n = (uint32_t(data[i]) << 16) | (i + 1 < size ? uint32_t(data[i + 1]) << 8 : 0) |
                           (i + 2 < size ? uint32_t(data[i + 2]) : 0);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < size ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < size ? kDigits[n & 63] : '=';
    }
    return out;
}

// Assimp's glTF writes its buffer to a second file; put it into the .gltf
// as a data URI instead, so that the one file is the whole mesh.
bool EmbedGltfBuffer(std::string& json, const aiExportDataBlob* blob) {
    const aiExportDataBlob* buffer = blob->next;
    if (!buffer) return true;
    if (buffer->next) return false;
    const std::string key = "\"uri\"";
    const size_t at = json.find(key, json.find("\"buffers\""));
    if (at == std::string::npos || json.find(key, at + key.size()) != std::string::npos) return false;
    const size_t open = json.find('"', json.find(':', at + key.size()));
    const size_t close = open == std::string::npos ? open : json.find('"', open + 1);
    if (close == std::string::npos) return false;
    json.replace(open + 1, close - open - 1,
                 "data:application/octet-stream;base64," +
                     Base64(static_cast<const uint8_t*>(buffer->data), buffer->size));
    return true;
}

// Assimp 5.2's binary FBX writer leaves out the 25 zero bytes that close
// each list of nested records (its constant for them goes through a C
// string), so its own reader, among others, refuses the file. Rebuilds the
// records with them, after every record with children or with no
// properties as the FBX SDK writes them, and the footer's padding after.
class FbxRepair {
public:
    explicit FbxRepair(const std::string& in) : in_(in) {}

    bool Run(std::string& out) {
        // 23 bytes of magic, then the version; 64-bit records from 7500 on.
        if (in_.size() < 27 || in_.compare(0, 18, "Kaydara FBX Binary") != 0 || U32(23) < 7500) return false;
        out_ = in_.substr(0, 27);
        size_t at = 27;
        while (true) {
            if (at + kNull > in_.size()) return false;
            if (U64(at) == 0) break;
            if (!Copy(at, in_.size())) return false;
        }
        // The footer: its 16-byte code, 4 zero bytes, zeros up to a 16-byte
        // boundary, the version, 120 zero bytes and the closing 16 bytes.
        constexpr size_t kTail = 16 + 4 + 4 + 120 + 16;
        if (in_.size() < at + kNull + kTail) return false;
        out_.append(kNull, '\0');
        out_.append(in_, at + kNull, 16);
        out_.append(4, '\0');
        out_.append(16 - out_.size() % 16, '\0');
        out_.append(in_, 23, 4);
        out_.append(120, '\0');
        out_.append(in_, in_.size() - 16, 16);
        out = std::move(out_);
        return true;
    }

private:
    static constexpr size_t kNull = 25;  // end offset, property count, property bytes, name length

    uint64_t Get(size_t at, int bytes) const {
        uint64_t v = 0;
        for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(in_[at + k]);
        return v;
    }
    uint32_t U32(size_t at) const { return static_cast<uint32_t>(Get(at, 4)); }
    uint64_t U64(size_t at) const { return Get(at, 8); }
    void Put64(size_t at, uint64_t v) {
        for (int k = 0; k < 8; ++k) out_[at + k] = static_cast<char>((v >> (8 * k)) & 0xff);
    }

    // The record at `at`, which must end by `limit`; `at` moves past it.
    bool Copy(size_t& at, size_t limit) {
        if (at + kNull > limit) return false;
        const uint64_t end = U64(at), properties = U64(at + 8), property_bytes = U64(at + 16);
        const size_t head = kNull + static_cast<unsigned char>(in_[at + 24]);
        if (end > limit || end < at + head || property_bytes > end - at - head) return false;
        const size_t start = out_.size();
        out_.append(in_, at, head + property_bytes);
        size_t child = at + head + property_bytes;
        bool children = false;
        while (child < end) {
            if (end - child >= kNull && U64(child) == 0) {
                child += kNull;  // a closing record already there
                continue;
            }
            if (!Copy(child, end)) return false;
            children = true;
        }
        if (children || properties == 0) out_.append(kNull, '\0');
        Put64(start, out_.size());
        at = end;
        return true;
    }

    const std::string& in_;
    std::string out_;
};

int ExportWithAssimp(const std::string& file, const Mesh& mesh, const std::string& name, const Format& format) {
    Assimp::Exporter exporter;
    const std::string id = format.assimp_id;
    aiScene* scene = MakeScene(mesh, name, id == "stl" || id == "stlb" || id == "3ds");
    const aiExportDataBlob* blob = exporter.ExportToBlob(scene, format.assimp_id);
    delete scene;
    if (!blob) return WriteFailure(file, std::string("Assimp: ") + exporter.GetErrorString());
    std::string bytes(static_cast<const char*>(blob->data), blob->size);
    if (id == "gltf2" && !EmbedGltfBuffer(bytes, blob))
        return WriteFailure(file, "unexpected glTF buffers from Assimp");
    if (id == "fbx" && !FbxRepair(std::string(bytes)).Run(bytes))
        return WriteFailure(file, "unexpected binary FBX from Assimp");
    return WriteBytes(file, bytes.data(), bytes.size());
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const Format* FormatNamed(const std::string& name) {
    for (const Format& f : kFormats)
        if (name == f.name) return &f;
    return nullptr;
}

const Format* FormatOfFile(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    const size_t dot = file.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    const std::string extension = Lower(file.substr(dot));
    for (const Format& f : kFormats)
        if (extension == f.extension) return &f;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Writes a (p, q) torus knot as a closed tube mesh in .plg, .off or another format through Assimp.",
                 kTool};
    app.set_version_flag("--version", std::string(kTool) + " " + VELTRIX_VERSION);
    std::string output;
    int segments = 120, sides = 8, p = 2, q = 3;
    std::string format_name;
    bool cube = false;
    std::vector<std::string> names;
    for (const Format& f : kFormats) names.push_back(f.name);
    app.add_option("output", output, "the file to write; its extension gives the format")->required();
    app.add_option("--segments", segments, "rings along the knot")->check(vx::WholeNumber(3, 16777216))
        ->capture_default_str();
    app.add_option("--sides", sides, "points around the tube")->check(vx::WholeNumber(3, 16777216))
        ->capture_default_str();
    app.add_option("--p", p, "turns around the y axis")->check(vx::WholeNumber(1, 1000))->capture_default_str();
    app.add_option("--q", q, "turns around the ring (coprime with p)")->check(vx::WholeNumber(1, 1000))
        ->capture_default_str();
    app.add_option("--format", format_name, "the format, whatever the extension")->check(CLI::IsMember(names));
    app.add_flag("--cube", cube, "a cube (8 points, 12 triangles) instead of the knot");
    if (const std::optional<int> status = vx::ParseToolOptions(app, argc, argv)) return *status;

    const Format* format = format_name.empty() ? FormatOfFile(output) : FormatNamed(format_name);
    if (!format) {
        std::string known;
        for (const Format& f : kFormats)
            if ((" " + known + " ").find(std::string(" ") + f.extension + " ") == std::string::npos)
                known += std::string(known.empty() ? "" : " ") + f.extension;
        return vx::UsageError(kTool, "cannot tell the format of " + output + " (" + known + "): give --format");
    }
    if (!cube && std::gcd(p, q) != 1) {
        return vx::UsageError(kTool, "p and q must have no common factor (" + std::to_string(p) + ", " +
                                         std::to_string(q) + " make a link of several loops)");
    }
    const long long points = cube ? 8 : static_cast<long long>(segments) * sides;
    const long long triangles = 2 * points;
    const long long limit = std::string(format->name) == "plg" ? kMaxPlgEntries
                            : std::string(format->name) == "3ds" ? kMax3dsEntries
                                                                 : vx::kMaxImportEntries;
    if (points > limit || triangles > limit) {
        return vx::UsageError(kTool, std::to_string(points) + " points and " + std::to_string(triangles) +
                                         " triangles; make_knot writes at most " +
                                         std::to_string(limit) + " of each to a " + format->name + " file");
    }

    const std::string name = cube ? "cube" : "knot";
    const Mesh mesh = cube ? MakeCube() : vx::MakeKnotTube(segments, sides, p, q);
    if (!format->assimp_id) return WriteText(output, mesh, name, std::string(format->name) == "plg");
    return ExportWithAssimp(output, mesh, name, *format);
}
