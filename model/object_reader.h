// The object file reader: two passes over a .plg file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/store.h"

namespace vx {

// First pass: sets object_name, point_count and poly_count.
void ScanObject(const std::string& file_name);

// Second pass: fills point_x/y/z and poly_vertex, then prepares the object
// (normals, centring and normalising).
void LoadObject(const std::string& file_name, int16_t point_count, int16_t poly_count);

// The number rule applied to one field, in extended precision.
ext ReadNumber(std::string_view text);

}  // namespace vx
