// The whole scene state: every global table and scalar of the viewer, with
// its element type and 1-based numbering (index 0 exists and stays zero).
// One instance, `scene`; ResetScene() returns it to the program-start values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/frame_geometry.h"
#include "core/store.h"

namespace vx {

#ifndef NDEBUG
[[noreturn]] void TableIndexFault(const char* table, size_t index, size_t size);
#define VX_TABLE_CHECK(name, i, n) \
    do { if ((i) >= (n)) ::vx::TableIndexFault(name, (i), (n)); } while (0)
#else
#define VX_TABLE_CHECK(name, i, n) do { } while (0)
#endif

// A one-dimensional table, created once with a fixed size and never resized.
template <class T>
class Table {
public:
    explicit Table(const char* name) : name_(name) {}
    void Create(size_t entries) { data_.assign(entries, T{}); }
    T& operator[](size_t i) { VX_TABLE_CHECK(name_, i, data_.size()); return data_[i]; }
    const T& operator[](size_t i) const { VX_TABLE_CHECK(name_, i, data_.size()); return data_[i]; }
    size_t size() const { return data_.size(); }
    bool empty() const { return data_.empty(); }
    T* data() { return data_.data(); }
    const T* data() const { return data_.data(); }
    // The entries of two tables exchanged; each keeps its name.
    void SwapEntries(Table& other) { data_.swap(other.data_); }
private:
    const char* name_;
    std::vector<T> data_;
};

// A table (0..rows, 0..3): four entries per point or triangle, column 0 unused.
template <class T>
class Table4 {
public:
    explicit Table4(const char* name) : name_(name) {}
    void Create(size_t rows) { data_.assign(rows * 4, T{}); }
    T& operator()(size_t i, size_t k) {
        VX_TABLE_CHECK(name_, k, 4); VX_TABLE_CHECK(name_, i * 4 + k, data_.size());
        return data_[i * 4 + k];
    }
    const T& operator()(size_t i, size_t k) const {
        VX_TABLE_CHECK(name_, k, 4); VX_TABLE_CHECK(name_, i * 4 + k, data_.size());
        return data_[i * 4 + k];
    }
    size_t rows() const { return data_.size() / 4; }
    T* data() { return data_.data(); }
    const T* data() const { return data_.data(); }
private:
    const char* name_;
    std::vector<T> data_;
};

// The frame at detail 1 (the old screen); scene.frame has the current size.
constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kFrameBytes = kScreenWidth * kScreenHeight;  // 64000
constexpr int kMapSide = 65;                               // texels 0..64
constexpr int kMapBytes = kMapSide * kMapSide;             // 4225
constexpr int kMapPaletteBytes = 769;                      // 0..768
constexpr int kMaxEntries = 4095;                          // largest point or triangle count of a .plg
constexpr int kMaxImportEntries = 2000000;                 // of an imported mesh
constexpr int kSineEntries = 451;                          // whole degrees 0..450

struct Scene {
    // Tables, in the order in which they are created.
    Table<uint8_t> frame_buffer{"frame_buffer"};  // frame.width x frame.height, exists from program start
    Table<uint8_t> map_image{"map_image"};        // (i, j) at i + 65 * j
    Table<uint8_t> map_palette{"map_palette"};    // 1..768, 6-bit components
    Table<int16_t> screen_x{"screen_x"};
    Table<int16_t> screen_y{"screen_y"};
    Table<int16_t> screen_z{"screen_z"};
    Table<float> point_y{"point_y"};
    Table<float> point_x{"point_x"};
    Table<float> point_z{"point_z"};
    Table4<float> point_uv{"point_uv"};
    Table<float> poly_depth{"poly_depth"};
    Table<int32_t> poly_order{"poly_order"};
    Table4<int32_t> poly_vertex{"poly_vertex"};
    Table4<float> point_normal{"point_normal"};
    Table4<float> poly_normal{"poly_normal"};
    float rot[11][11] = {};                        // rows and columns 1..3 used
    Table<float> sin_table{"sin_table"};           // whole degrees 0..450

    // A model's own texture for the texture modes (keys 9 and 0), made a
    // map as any picture is; empty when the model has none. While those
    // modes show it, it sits in map_image and map_palette and the named
    // map waits here (map_is_texture).
    Table<uint8_t> texture_image{"texture_image"};      // as map_image
    Table<uint8_t> texture_palette{"texture_palette"};  // as map_palette
    bool map_is_texture = false;
    // (i, 1..2): the file's u and v of point i in map units, (i, 3) 1 when
    // the file gives them; no rows when the model has no texture.
    Table4<float> point_texture{"point_texture"};

    // Scalars.
    int32_t point_count = 0;
    int32_t poly_count = 0;
    std::string object_name;
    std::string object_file;
    std::string map_file;
    uint8_t map_half = 0;
    float zoom = 0.0f;
    float light_scale = 0.0f;
    int16_t render_mode = 0;
    int16_t env_mapping = 0;
    int16_t current_palette = 0;
    int16_t angle_x = 0, angle_y = 0, angle_z = 0;
    int16_t spin_x = 0, spin_y = 0, spin_z = 0;
    float rate_time = 0.0f;
    float timer_now = 0.0f;
    int16_t frame_count = 0;
    int16_t frame_rate = 0;
    float new_zoom = 0.0f;
    std::string key;
    int16_t loop_index = 0;
    float point_index = 0.0f;

    FrameGeometry frame;  // the size of frame_buffer: set by SetDetail, never inside a frame
    // The darkest colour the lit filled modes (4 to 6) draw a pixel in
    // (--ambient); 0 keeps faces turned from the light at the background's 0.
    uint8_t ambient_floor = 0;

    Scene() { frame_buffer.Create(kFrameBytes); }
};

extern Scene scene;

// Program-start values: every scalar zero, texts empty, only frame_buffer
// created (and zero).
void ResetScene();

// Sizes frame_buffer for detail k (1..kMaxDetail; others are held in
// range) and clears it. Never called while a frame is drawn.
void SetDetail(int k);

// Create the map tables (map_image, then map_palette), sized from map_half.
void CreateMapTables();

// Create the object tables from point_count and poly_count, in their order.
// Counts of 0 or less, or over `limit`, cannot be held: error 9.
void CreateObjectTables(int limit = kMaxEntries);

// Called by CreateObjectTables once the tables exist: an upper layer sizes
// its own working tables for the object there (never while drawing). One
// hook; null for none.
using ObjectTablesHook = void (*)();
void SetObjectTablesHook(ObjectTablesHook hook);

// The texture modes' map: the model's own texture (true, when there is
// one) or the named map (false) into map_image and map_palette. A palette
// 5 already loaded is loaded again by the next frame.
void ShowMap(bool texture);
// What the mode asks: the texture with env_mapping 0 in modes 7 and 8.
void ShowMapOfMode();

// Create rot (0..10, 0..10): it lives in the state from the start, so this
// only zeroes it.
void CreateRotation();

// Create sin_table (0..450).
void CreateSineTable();

}  // namespace vx
