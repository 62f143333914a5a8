// What the fast wireframe modes share: the palette, the transform, then
// each front face's corners (its poly_vertex row) in increasing number.
#pragma once

#include <cstdint>

#include "render/fast/depth_sort.h"
#include "render/fast/scratch.h"
#include "render/fast/simd.h"
#include "render/fast/transform.h"
#include "render/frame_steps.h"

namespace vx::fast {

template <class Draw>
[[gnu::always_inline]] inline void ForEachFrontFaceOfLines(Projection projection, int16_t centre_x, int16_t centre_y,
                                                           Draw draw) {
    PaletteCheck(1);
    fast::TransformPoints(projection, centre_x, centre_y);
    const int32_t* vertex = scene.poly_vertex.data();
    // Listed first, then drawn: the culling loop stays apart from the
    // drawing one (faster than one loop doing both).
    int32_t* faces = FrameScratch().faces.data();
    const int count = ListFrontFaces(faces);
    for (int k = 0; k < count; ++k) draw(vertex + 4 * faces[k]);
}

}  // namespace vx::fast
