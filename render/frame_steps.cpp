/*
 * Loads a mode's palette on change and projects the model's points, both through the shared scene.
 * A mode runs these steps before it draws, because drawing reads the screen or point_uv entries
 * filled here. rot and the points must therefore be set for the frame first.
 */
#include "render/frame_steps.h"

#include "display/palettes.h"

namespace vx {

void PaletteCheck(int16_t palette) {
    if (scene.current_palette != palette) {
        SetPalette(palette);
        scene.current_palette = palette;
    }
}

void TransformPoints(Projection projection, int16_t centre_x, int16_t centre_y) {
    Scene& s = scene;
    const ext r11 = s.rot[1][1], r21 = s.rot[2][1], r31 = s.rot[3][1];
    const ext r12 = s.rot[1][2], r22 = s.rot[2][2], r32 = s.rot[3][2];
    const ext r13 = s.rot[1][3], r23 = s.rot[2][3], r33 = s.rot[3][3];
    const ext cx = centre_x, cy = centre_y;
    for (int i = 1; i <= s.point_count; ++i) {
        const ext x = s.point_x[i], y = s.point_y[i], z = s.point_z[i];
        const ext r1 = x * r11 + y * r21 + z * r31;
        const ext r3 = x * r13 + y * r23 + z * r33;
        switch (projection) {
        case Projection::kScreenXY:
            s.screen_x[i] = StoreI16(cx + r1);
            s.screen_y[i] = StoreI16(cy + r3);
            break;
        case Projection::kUnrounded:
            // This case leaves screen_x and screen_y as they were.
            s.point_uv(i, 1) = StoreF32(cx + r1);
            s.point_uv(i, 2) = StoreF32(cy + r3);
            break;
        case Projection::kScreenXYZ: {
            // Depth gets no centre added, so it stays relative to the model's origin.
            const ext r2 = x * r12 + y * r22 + z * r32;
            s.screen_x[i] = StoreI16(cx + r1);
            s.screen_z[i] = StoreI16(r2);
            s.screen_y[i] = StoreI16(cy + r3);
            break;
        }
        }
    }
}

}  // namespace vx
