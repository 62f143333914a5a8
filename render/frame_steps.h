// The steps every mode of RenderFrame shares, and the mode entry points.
#pragma once

#include <cstdint>

#include "core/scene_state.h"

namespace vx {

// Loads the mode's palette if current_palette differs, and records it.
void PaletteCheck(int16_t palette);

enum class Projection {
    kScreenXY,    // screen_x, screen_y (modes 1, 2)
    kUnrounded,   // point_uv(i, 1..2) unrounded float32 (mode 3)
    kScreenXYZ,   // screen_x, screen_z, screen_y (modes 4 to 8)
};

// Point i's coordinate along rot's column (1..3), in extended precision,
// at the frame's detail K: ((x K rot(1, column) + y K rot(2, column)) +
// z K rot(3, column)); K rot is exact (a float32 times at most 12).
inline ext RotatedPoint(int i, int column) {
    const Scene& s = scene;
    const ext x = s.point_x[i], y = s.point_y[i], z = s.point_z[i];
    const ext k = s.frame.detail;
    return x * (k * s.rot[1][column]) + y * (k * s.rot[2][column]) + z * (k * s.rot[3][column]);
}

// Transforms and projects every point with rot, scaled by the frame's
// detail K around (K centre_x, K centre_y); the depth is scaled by K too.
void TransformPoints(Projection projection, int16_t centre_x, int16_t centre_y);

// The float32 dot product of entries 1..3 of a normal's row with
// column[1..3]: the extended sum of the products, in this order, rounded
// once. Every rotated normal and every light of a normal is one.
inline float NormalDot(const float* normal, const float column[4]) {
    return StoreF32(static_cast<ext>(normal[1]) * column[1] + static_cast<ext>(normal[2]) * column[2] +
                    static_cast<ext>(normal[3]) * column[3]);
}

// rot's column v (1..3) in entries 1..3 (entry 0 is 0): NormalDot with it
// is a normal's rotated component v.
inline void RotationColumn(int v, float column[4]) {
    column[0] = 0.0f;
    for (int m = 1; m <= 3; ++m) column[m] = scene.rot[m][v];
}

// Depth component of triangle p's rotated face normal, as a float32.
inline float Facing(int p) {
    float column[4];
    RotationColumn(2, column);
    return NormalDot(scene.poly_normal.data() + 4 * p, column);
}

// The view-space light (1, 1, 1) taken back into model space, times scale
// (1 for flat shading, 128 for Gouraud's 1/128 units): entries 1..3 are
// float32(scale * ((rot(m,2) + rot(m,1)) + rot(m,3))).
inline void ComputeLightVector(ext scale, float light_vector[4]) {
    const Scene& s = scene;
    light_vector[0] = 0.0f;
    for (int m = 1; m <= 3; ++m)
        light_vector[m] = StoreF32(scale * ((static_cast<ext>(s.rot[m][2]) + s.rot[m][1]) + s.rot[m][3]));
}

// The passes a filled mode's frame begins with, on either path.
struct FilledPasses {
    void (*transform)(Projection projection, int16_t centre_x, int16_t centre_y);
    int (*list_and_sort)();  // the sorted front faces; returns visible_count
};
extern const FilledPasses kPlainPasses;

// The filled modes' first steps: the palette check, the transform to
// screen_x, screen_z, screen_y, the list of front faces and the depth
// sort. Returns visible_count.
int BeginFilledMode(int16_t palette, int16_t centre_x, int16_t centre_y, const FilledPasses& passes = kPlainPasses);

// Mode drawing steps (palette check and transform included).
void DrawDotsMode(int16_t centre_x, int16_t centre_y);
void DrawWireframeMode(int16_t centre_x, int16_t centre_y);
void DrawSmoothWireframeMode(int16_t centre_x, int16_t centre_y);
void DrawFlatMode(int16_t centre_x, int16_t centre_y);
void DrawGouraudMode(int16_t centre_x, int16_t centre_y);
void DrawPhongMode(int16_t centre_x, int16_t centre_y);
void DrawMappedMode(int16_t centre_x, int16_t centre_y, bool bilinear);

}  // namespace vx
