#include "core/scene_state.h"
#include "render/fast/scan_rows.h"
#include "render/frame_workers.h"

namespace vx::fast {

// A frame's painting work in units of about a triangle's set-up: the
// front faces and the frame's bytes (cleared, filled or not) in sixteens.
int PaintBands(int visible_count) {
    const int threads = FrameThreads();
    if (threads <= 1) return 1;
    const int64_t work = visible_count + scene.frame.bytes / 16;
    if (work < SharedWork()) return 1;
    // Pixels are most of a large frame's work: more bands than threads, so
    // that a thread the machine holds up leaves less for the others to wait
    // for. Each band sets up every triangle, so a small frame has one a
    // thread.
    const int bands = scene.frame.detail >= 3 ? 3 * threads : threads;
    return std::min(bands, scene.frame.height);
}

}  // namespace vx::fast
