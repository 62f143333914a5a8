/*
 * Turns a mode number into the function that draws it, in a plain or a fast version. RenderFrame
 * builds the rotation, then calls whatever ChooseDrawer returns. ChooseDrawer finds the table row
 * through FindMode and then picks the column.
 */
#include "render/mode_table.h"

#include "render/frame_steps.h"
#if VELTRIX_FAST_PATH
#include "render/fast/modes/modes.h"
#include "render/fast/scratch.h"
#define VX_FAST(drawer) drawer
#else
// Drops its argument, so a build without the fast path needs no declaration of the fast:: names.
#define VX_FAST(drawer) nullptr
#endif

namespace vx {

namespace {

// The table holds two-argument functions, so these wrappers fix the bilinear flag.
void DrawNearestMapMode(int16_t centre_x, int16_t centre_y) { DrawMappedMode(centre_x, centre_y, false); }
void DrawBilinearMapMode(int16_t centre_x, int16_t centre_y) { DrawMappedMode(centre_x, centre_y, true); }
#if VELTRIX_FAST_PATH
void FastNearestMapMode(int16_t centre_x, int16_t centre_y) { fast::DrawMappedMode(centre_x, centre_y, false); }
void FastBilinearMapMode(int16_t centre_x, int16_t centre_y) { fast::DrawMappedMode(centre_x, centre_y, true); }
#endif

// A row's index is its mode less one: inserting a row renumbers the modes after it.
constexpr ModeDrawers kModes[] = {
    {DrawDotsMode, VX_FAST(fast::DrawDotsMode)},                          // 1
    {DrawWireframeMode, VX_FAST(fast::DrawWireframeMode)},                // 2
    {DrawSmoothWireframeMode, VX_FAST(fast::DrawSmoothWireframeMode)},    // 3
    {DrawFlatMode, VX_FAST(fast::DrawFlatMode)},                          // 4
    {DrawGouraudMode, VX_FAST(fast::DrawGouraudMode)},                    // 5
    {DrawPhongMode, VX_FAST(fast::DrawPhongMode)},                        // 6
    {DrawNearestMapMode, VX_FAST(FastNearestMapMode)},                    // 7
    {DrawBilinearMapMode, VX_FAST(FastBilinearMapMode)},                  // 8
};

}  // namespace

const ModeDrawers* FindMode(int16_t mode) {
    constexpr int kCount = static_cast<int>(sizeof kModes / sizeof kModes[0]);
    // Mode 8 gives kModes[7]; 0 and 9 give null.
    return mode >= 1 && mode <= kCount ? &kModes[mode - 1] : nullptr;
}

ModeDrawer ChooseDrawer(int16_t mode, RenderPath path) {
    const ModeDrawers* drawers = FindMode(mode);
    if (drawers == nullptr) return nullptr;
#if VELTRIX_FAST_PATH
    // Tested on each call against the current poly_count; if the scratch cannot hold it, the plain
    // drawer takes over.
    if (path == RenderPath::kFast && drawers->fast != nullptr && fast::ScratchHolds(scene.poly_count))
        return drawers->fast;
#else
    (void)path;
#endif
    return drawers->plain;
}

}  // namespace vx
