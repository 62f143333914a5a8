#include "render/render_frame.h"

#include <cmath>

#include "display/palettes.h"
#include "render/fast_frame.h"
#include "render/frame_steps.h"
#include "render/render_path.h"
#include "shell/scene_state.h"

namespace vx {

void FillSineTable() {
    // The program's pi (a 64-bit float, slightly above the true value); the
    // degree factor is formed first, in extended precision.
    const ext k = static_cast<ext>(3.14159265359) / 180.0L;
    for (int i = 0; i < kSineEntries; ++i) scene.sin_table[i] = StoreF32(std::sin(static_cast<ext>(i) * k));
}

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
            s.point_uv(i, 1) = StoreF32(cx + r1);
            s.point_uv(i, 2) = StoreF32(cy + r3);
            break;
        case Projection::kScreenXYZ: {
            const ext r2 = x * r12 + y * r22 + z * r32;
            s.screen_x[i] = StoreI16(cx + r1);
            s.screen_z[i] = StoreI16(r2);
            s.screen_y[i] = StoreI16(cy + r3);
            break;
        }
        }
    }
}

namespace {

void BuildRotation(int16_t angle_x, int16_t angle_y, int16_t angle_z) {
    Scene& s = scene;
    const ext sx = s.sin_table[angle_x], cx = s.sin_table[angle_x + 90];
    const ext sy = s.sin_table[angle_y], cy = s.sin_table[angle_y + 90];
    const ext sz = s.sin_table[angle_z], cz = s.sin_table[angle_z + 90];
    // Cells in this order and association; each stored as a float32.
    s.rot[1][1] = StoreF32(cz * cy);
    s.rot[1][2] = StoreF32((sz * cx) + ((sy * sx) * cz));
    s.rot[1][3] = StoreF32((sz * sx) - ((sy * cx) * cz));
    s.rot[2][1] = StoreF32((-cy) * sz);
    s.rot[2][2] = StoreF32((cz * cx) - ((sy * sx) * sz));
    s.rot[2][3] = StoreF32((cz * sx) + ((sy * cx) * sz));
    s.rot[3][1] = StoreF32(sy);
    s.rot[3][2] = StoreF32((-sx) * cy);
    s.rot[3][3] = StoreF32(cy * cx);
}

}  // namespace

void RenderFrame(int16_t angle_x, int16_t angle_y, int16_t angle_z, int16_t centre_x, int16_t centre_y,
                 int16_t mode) {
    // Callers keep the angles in 0..359; anything else is folded into that
    // range rather than read outside sin_table.
    auto fold = [](int16_t a) { return static_cast<int16_t>(((a % 360) + 360) % 360); };
    BuildRotation(fold(angle_x), fold(angle_y), fold(angle_z));
    if (CurrentRenderPath() == RenderPath::kFast && DrawModeFast(mode, centre_x, centre_y)) return;
    FastFrameClearIfAsked();  // the plain path, or a mode the fast path leaves to it
    if (mode == 1) DrawDotsMode(centre_x, centre_y);
    else if (mode == 2) DrawWireframeMode(centre_x, centre_y);
    else if (mode == 3) DrawSmoothWireframeMode(centre_x, centre_y);
    else if (mode == 4) DrawFlatMode(centre_x, centre_y);
    else if (mode == 5) DrawGouraudMode(centre_x, centre_y);
    else if (mode == 6) DrawPhongMode(centre_x, centre_y);
    else if (mode == 7) DrawMappedMode(centre_x, centre_y, false);
    else if (mode == 8) DrawMappedMode(centre_x, centre_y, true);
}

void RenderClearedFrame(int16_t angle_x, int16_t angle_y, int16_t angle_z, int16_t centre_x, int16_t centre_y,
                        int16_t mode) {
    // The fast path takes the request where it draws in bands; RenderFrame
    // clears at once on every other way.
    AskFastFrameClear();
    RenderFrame(angle_x, angle_y, angle_z, centre_x, centre_y, mode);
}

}  // namespace vx
