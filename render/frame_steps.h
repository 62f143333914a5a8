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

// Transforms and projects every point with rot.
void TransformPoints(Projection projection, int16_t centre_x, int16_t centre_y);

// Depth component of triangle p's rotated face normal, as a float32.
inline float Facing(int p) {
    const Scene& s = scene;
    return StoreF32(static_cast<ext>(s.poly_normal(p, 1)) * s.rot[1][2] +
                    static_cast<ext>(s.poly_normal(p, 2)) * s.rot[2][2] +
                    static_cast<ext>(s.poly_normal(p, 3)) * s.rot[3][2]);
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

// Mode drawing steps (palette check and transform included).
void DrawDotsMode(int16_t centre_x, int16_t centre_y);
void DrawWireframeMode(int16_t centre_x, int16_t centre_y);
void DrawSmoothWireframeMode(int16_t centre_x, int16_t centre_y);
void DrawFlatMode(int16_t centre_x, int16_t centre_y);
void DrawGouraudMode(int16_t centre_x, int16_t centre_y);
void DrawPhongMode(int16_t centre_x, int16_t centre_y);
void DrawMappedMode(int16_t centre_x, int16_t centre_y, bool bilinear);

}  // namespace vx
