/*
 * Holds the one global scene and sizes its tables from scalars that must be stored in it
 * beforehand: map_half for the map, point_count and poly_count for the object. Creating a table
 * again clears it. The model's texture and the named map trade places by swapping, and
 * map_is_texture records which is in front.
 */
#include "core/scene_state.h"

#include <cstdio>
#include <cstdlib>

#include "core/fatal_error.h"

namespace vx {

Scene scene;

#ifndef NDEBUG
void TableIndexFault(const char* table, size_t index, size_t size) {
    std::fprintf(stderr, "table index out of range: %s[%zu] (size %zu)\n", table, index, size);
    std::abort();
}
#endif

// The fresh Scene is back at detail 1, so a larger detail has to be set again; the object tables
// hook lies outside it and stays.
void ResetScene() { scene = Scene(); }

void SetDetail(int k) {
    k = k < 1 ? 1 : k > kMaxDetail ? kMaxDetail : k;
    scene.frame = FrameGeometry::AtDetail(k);
    scene.frame_buffer.Create(static_cast<size_t>(scene.frame.bytes));
}

void CreateMapTables() {
    // Sized from map_half, which holds the map side (64) at this moment.
    const size_t side = static_cast<size_t>(scene.map_half) + 1;
    scene.map_image.Create(side * side);
    scene.map_palette.Create(kMapPaletteBytes);
}

namespace {
constinit ObjectTablesHook object_tables_hook = nullptr;
}  // namespace

void SetObjectTablesHook(ObjectTablesHook hook) { object_tables_hook = hook; }

void CreateObjectTables(int limit) {
    const int p = scene.point_count;
    const int t = scene.poly_count;
    const std::string range = " cannot be held (1 to " + std::to_string(limit) + ")";
    // Both counts are checked before the first Create, so a refused object leaves the existing
    // tables untouched.
    if (p <= 0 || p > limit)
        RaiseError(kErrSubscript, "subscript out of range: " + std::to_string(p) + " points" + range);
    if (t <= 0 || t > limit)
        RaiseError(kErrSubscript, "subscript out of range: " + std::to_string(t) + " triangles" + range);
    // One entry more than the count, as numbering starts at 1: 8 points use indices 1..8 of 9.
    scene.screen_x.Create(p + 1);
    scene.screen_y.Create(p + 1);
    scene.screen_z.Create(p + 1);
    scene.point_y.Create(p + 1);
    scene.point_x.Create(p + 1);
    scene.point_z.Create(p + 1);
    scene.point_uv.Create(p + 1);
    scene.poly_depth.Create(t + 1);
    scene.poly_order.Create(t + 1);
    scene.poly_vertex.Create(t + 1);
    scene.point_normal.Create(p + 1);
    scene.poly_normal.Create(t + 1);
    scene.point_texture.Create(0);  // a model with a texture fills it after
    if (object_tables_hook != nullptr) object_tables_hook();
}

void ShowMap(bool texture) {
    Scene& s = scene;
    if (texture && s.texture_image.empty()) return;
    // One swap serves both directions, so a repeated request must stop here or it would undo the
    // first.
    if (texture == s.map_is_texture) return;
    s.map_image.SwapEntries(s.texture_image);
    s.map_palette.SwapEntries(s.texture_palette);
    s.map_is_texture = texture;
    if (s.current_palette == 5) s.current_palette = 0;
}

void ShowMapOfMode() {
    const Scene& s = scene;
    ShowMap(s.env_mapping == 0 && (s.render_mode == 7 || s.render_mode == 8));
}

void CreateRotation() {
    for (auto& row : scene.rot)
        for (float& cell : row) cell = 0.0f;
}

void CreateSineTable() { scene.sin_table.Create(kSineEntries); }

}  // namespace vx
