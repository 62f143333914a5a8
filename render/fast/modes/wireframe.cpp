// Wireframe on the fast path.
#include "render/fast/modes/line_modes.h"
#include "render/fast/modes/modes.h"
#include "render/fast/line_drawing.h"

namespace vx::fast {

namespace {

// The frame's start and size in locals, taken once a frame: read from the
// scene, they would be read again after every byte a line stores (the
// stores may alias it, for all the compiler knows).
template <class Size>
[[gnu::always_inline]] inline void DrawWireframeAt(const Size size, int16_t centre_x, int16_t centre_y) {
    const int16_t* sx = scene.screen_x.data();
    const int16_t* sy = scene.screen_y.data();
    uint8_t* const frame = scene.frame_buffer.data();
    ForEachFrontFaceOfLines(Projection::kScreenXY, centre_x, centre_y, [=](const int32_t* v) {
        LineSteps(frame, size, sx[v[1]], sy[v[1]], sx[v[2]], sy[v[2]], 255);
        LineSteps(frame, size, sx[v[2]], sy[v[2]], sx[v[3]], sy[v[3]], 255);
        LineSteps(frame, size, sx[v[3]], sy[v[3]], sx[v[1]], sy[v[1]], 255);
    });
}

}  // namespace

VX_VECTOR_CLONES
void DrawWireframeMode(int16_t centre_x, int16_t centre_y) {
    WithFrameSize([&](auto size) { DrawWireframeAt(size, centre_x, centre_y); });
}

}  // namespace vx::fast
