// The object file reader: two passes over a .plg file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/store.h"

namespace vx {

// First pass: sets object_name, point_count and poly_count. Rejects a file
// that ends early, has bad counts or gives no triangle, before any table
// is created.
void ScanObject(const std::string& file_name);

// Second pass: fills point_x/y/z and poly_vertex, then prepares the object
// (normals, centring and normalising).
void LoadObject(const std::string& file_name, int point_count, int poly_count);

// The reading part of LoadObject alone (no preparation): the values as the
// file gives them, with the vertex numbers and coordinates checked.
void ReadObject(const std::string& file_name, int point_count, int poly_count);

// The number rule applied to one field, in extended precision.
ext ReadNumber(std::string_view text);

}  // namespace vx
