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

    // The model's own texture, when it has one and it was asked for: the
    // file's u, v of corner k at 2k, 2k+1 (v down the picture, NaN for a
    // corner without), and the texture made a map (64 x 64 texel indices,
    // then 256 colours of 3 bytes). Both empty otherwise.
    std::vector<float> corner_uv;
    std::vector<uint8_t> texture_map;
    // After SplitUvSeams: each point's u, v in map units (NaN without),
    // and the point each one was copied from (itself when not a copy).
    std::vector<float> point_uv;
    std::vector<int32_t> seam_origin;

    int points() const { return static_cast<int>(xyz.size() / 3); }
    int triangles() const { return static_cast<int>(corners.size() / 3); }
    bool textured() const { return !texture_map.empty() && corner_uv.size() == 2 * corners.size(); }
};

}  // namespace vx
