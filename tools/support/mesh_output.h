// Writing meshes: the .plg the old program reads, and binary STL.
#pragma once

#include <string>

#include "model/mesh_data.h"

namespace vx {

// Header "name P T", the points, then "15 3 a b c" per triangle (vertex
// numbers from 0), CR LF line ends; coordinates as the shortest text that
// reads back to the same float32. Whole or not at all: false if the file
// cannot be written, with `error` saying why when given.
bool WritePlgFile(const std::string& path, const MeshData& mesh, std::string* error = nullptr);

// Six decimals, trailing zeros and a bare point dropped, -0 as 0: the
// coordinates of make_torus and make_knot.
std::string FixedCoordinate(double v);

// Binary STL, back in the file's own axes (z up, counter-clockwise); as
// WritePlgFile.
bool WriteBinaryStl(const std::string& path, const MeshData& mesh, std::string* error = nullptr);

}  // namespace vx
