#include "render/frame_steps.h"

#include "display/palettes.h"
#include "render/depth_sort.h"

namespace vx {

void PaletteCheck(int16_t palette) {
    if (scene.current_palette != palette) {
        SetPalette(palette);
        scene.current_palette = palette;
    }
}

void TransformPoints(Projection projection, int16_t centre_x, int16_t centre_y) {
    Scene& s = scene;
    // At detail K the whole projection is K times larger (RotatedPoint) around
    // the centre times K, so the object keeps its share of the picture and
    // K = 1 is the old transform.
    const ext cx = static_cast<ext>(s.frame.detail) * centre_x, cy = static_cast<ext>(s.frame.detail) * centre_y;
    for (int i = 1; i <= s.point_count; ++i) {
        const ext r1 = RotatedPoint(i, 1);
        const ext r3 = RotatedPoint(i, 3);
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
            const ext r2 = RotatedPoint(i, 2);
            s.screen_x[i] = StoreI16(cx + r1);
            s.screen_z[i] = StoreI16(r2);
            s.screen_y[i] = StoreI16(cy + r3);
            break;
        }
        }
    }
}

const FilledPasses kPlainPasses{TransformPoints, ListAndSortPolygons};

int BeginFilledMode(int16_t palette, int16_t centre_x, int16_t centre_y, const FilledPasses& passes) {
    PaletteCheck(palette);
    passes.transform(Projection::kScreenXYZ, centre_x, centre_y);
    return passes.list_and_sort();
}

}  // namespace vx
