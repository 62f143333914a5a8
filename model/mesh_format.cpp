/*
 * Decides which reader gets a file, from its first bytes, its whole size and its name. The tests
 * run from strong evidence to weak and the first match wins: signatures, then the extension, then
 * the look of the first text line. The overload that takes only a path gathers the head and the
 * size and leaves the decision to the other, which opens no file.
 */
#include "model/mesh_format.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vx {
namespace {

constexpr size_t kHeadBytes = 4096;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string LowerExtension(const std::string& file) {
    // A dot before the last slash belongs to a folder: "scans.v2/model" has no extension.
    const size_t slash = file.find_last_of('/');
    const size_t dot = file.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = file.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

namespace {

// Lowest byte first: 02 01 00 00 gives 258. The caller makes sure that four bytes exist from `at`
// on.
uint32_t Little32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
    return v;
}

// The first line that is neither blank nor a # comment.
std::string FirstTextLine(const std::string& head) {
    std::istringstream in(head);
    std::string line;
    while (std::getline(in, line)) {
        const size_t k = line.find_first_not_of(" \t\r");
        if (k == std::string::npos || line[k] == '#') continue;
        return line.substr(k);
    }
    return "";
}

bool IsNumberStart(const std::string& field) {
    return !field.empty() && (std::isdigit(static_cast<unsigned char>(field[0])) || field[0] == '-' ||
                              field[0] == '+' || field[0] == '.' || field[0] == '&');
}

// "name P T": a .plg header has a name and two counts.
bool LooksLikePlgHeader(const std::string& line) {
    // Fields after the third are ignored: "cube 8 12" passes, "solid part one" does not.
    std::istringstream in(line);
    std::string name, points, polys;
    return static_cast<bool>(in >> name >> points >> polys) && IsNumberStart(points) && IsNumberStart(polys);
}

bool LooksLikeObj(const std::string& line) {
    // The blank after each keyword is part of the match, so "scale 8 12" is not taken for an "s"
    // line.
    static const char* const kStarts[] = {"v ", "v\t", "vn ", "vt ", "f ", "o ", "g ", "mtllib ", "usemtl ", "s "};
    for (const char* start : kStarts)
        if (StartsWith(line, start)) return true;
    return false;
}

MeshFormat Imported(const char* extension) { return {MeshFormat::kImported, extension}; }

const char* const kExtensions[] = {".obj", ".stl", ".ply", ".off", ".gltf", ".glb", ".3ds", ".dae", ".fbx"};

}  // namespace

bool HasMeshExtension(const std::string& file) {
    const std::string ext = LowerExtension(file);
    if (ext == ".plg") return true;
    for (const char* known : kExtensions)
        if (ext == known) return true;
    return false;
}

MeshFormat DetectMeshFormat(const std::string& file, const std::string& head, unsigned long long size) {
    // Signatures.
    if (StartsWith(head, "ply\n") || StartsWith(head, "ply\r")) return Imported(".ply");
    if (StartsWith(head, "glTF")) return Imported(".glb");
    if (StartsWith(head, "Kaydara FBX Binary")) return Imported(".fbx");
    if (StartsWith(head, "OFF") || StartsWith(head, "COFF") || StartsWith(head, "NOFF")) return Imported(".off");
    if (head.find("<COLLADA") != std::string::npos) return Imported(".dae");
    // "solid" alone does not settle it, as the 80 free bytes opening a binary STL may start with
    // that word too; without "facet" the size test below decides.
    if (StartsWith(head, "solid") && head.find("facet") != std::string::npos) return Imported(".stl");
    // Binary STL: 80 bytes, a triangle count, 50 bytes per triangle.
    if (head.size() >= 84 && size == 84ull + 50ull * Little32(head, 80)) return Imported(".stl");
    // 3DS: the main chunk 4D 4D, its length the file's.
    if (head.size() >= 6 && head[0] == 0x4D && head[1] == 0x4D && Little32(head, 2) == size) return Imported(".3ds");

    const std::string ext = LowerExtension(file);
    if (ext == ".plg") return {MeshFormat::kPlg, ""};
    for (const char* known : kExtensions)
        if (ext == known) return Imported(known);

    const std::string line = FirstTextLine(head);
    if (StartsWith(line, "; FBX")) return Imported(".fbx");
    if (StartsWith(line, "{") && head.find("\"asset\"") != std::string::npos) return Imported(".gltf");
    // Must come before the .plg test: "v 1 2 3" would also pass there, as a name followed by two
    // numbers.
    if (LooksLikeObj(line)) return Imported(".obj");
    if (LooksLikePlgHeader(line)) return {MeshFormat::kPlg, ""};
    return {};
}

MeshFormat DetectMeshFormat(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string head(kHeadBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Cut to what was really read, so that the length checks on the head do not count padding
    // zeros.
    head.resize(static_cast<size_t>(in.gcount()));
    // A file shorter than the head leaves the stream failed; uncleared, tellg would give -1, the
    // size would become 0 and the STL and 3DS size tests could not match.
    in.clear();
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    return DetectMeshFormat(file, head, end < 0 ? 0ull : static_cast<unsigned long long>(end));
}

}  // namespace vx
