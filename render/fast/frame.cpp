/*
 * Turns a mode number into one call that draws the frame into the shared scene's buffer.
 */
#include "render/fast/frame.h"

#include "render/fast/modes/modes.h"

namespace vx::fast {

bool DrawMode(int16_t mode, int16_t centre_x, int16_t centre_y) {
    switch (mode) {
    case 1: DrawDotsMode(centre_x, centre_y); return true;
    case 2: DrawWireframeMode(centre_x, centre_y); return true;
    case 3: DrawSmoothWireframeMode(centre_x, centre_y); return true;
    case 4: DrawFlatMode(centre_x, centre_y); return true;
    case 5: DrawGouraudMode(centre_x, centre_y); return true;
    case 6: DrawPhongMode(centre_x, centre_y); return true;
    // Modes 7 and 8 share one routine: false samples the nearest texel, true blends four.
    case 7: DrawMappedMode(centre_x, centre_y, false); return true;
    case 8: DrawMappedMode(centre_x, centre_y, true); return true;
    // Reached for 0 or 9, say, before any scene state is touched.
    default: return false;
    }
}

}  // namespace vx::fast
