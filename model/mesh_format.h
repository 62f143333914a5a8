// Which reader takes a mesh file on the command line.
#pragma once

#include <string>

namespace vx {

struct MeshFormat {
    enum Kind { kPlg, kImported, kUnknown } kind = kUnknown;
    std::string extension;  // the importer's format for kImported: ".stl", ".glb", ...
};

// By content where a format has a signature, then by extension, then a
// file whose first line reads like a .plg header is a .plg.
MeshFormat DetectMeshFormat(const std::string& file);

// Whether the name ends as a mesh file's does (.plg, .obj, .stl, ...; any case).
bool HasMeshExtension(const std::string& file);

// ".stl" of "Model.STL"; "" without one.
std::string LowerExtension(const std::string& file);

// The same on the first bytes of a file (at most 4096 are looked at) and
// its whole size.
MeshFormat DetectMeshFormat(const std::string& file, const std::string& head, unsigned long long size);

}  // namespace vx
