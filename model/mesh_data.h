// A mesh on its way into the scene: points and triangles, numbered from 0,
// before the tables are made. Imports, the converters and the mesh edits
// (welding, winding, creases) work on this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

struct MeshData {
    std::string name;              // object_name without its trailing blank
    std::vector<float> xyz;        // x, y, z of point i at 3i..3i+2
    std::vector<int32_t> corners;  // the three points of triangle t at 3t..3t+2, clockwise seen from outside as in a .plg
    std::string note;              // what of the file was left unread, for the user ("" when all was read)

    int points() const { return static_cast<int>(xyz.size() / 3); }
    int triangles() const { return static_cast<int>(corners.size() / 3); }
};

}  // namespace vx
