/*
 * Puts the scene, and the settings that several other modules keep for themselves, back to their
 * defaults through those modules' own functions.
 */
#include "shell/program_state.h"

#include "core/scene_state.h"
#include "model/mesh_preparation.h"
#include "platform/dac.h"
#include "render/frame_workers.h"
#include "render/render_path.h"
#include "sandbox/child_process.h"
#include "shell/dropped_file.h"
#include "shell/interactive_loop.h"
#include "shell/screenshot.h"

namespace vx {

void ResetProgramState() {
    ResetScene();
    DacReset();
    SetRenderPath(RenderPath::kFast);  // kPlain where the build has no fast path
    SetFrameThreads(0);                // every core
    SetSharedWork(kDefaultSharedWork);
    SetChildLimits(ChildLimits{});
    SetDropOptions(FileOptions{});
    SetScreenshotFolder("");
    SetViewerDetail(1);
    SetProgressRow(kDialogueProgressRow);
    // Leaves the loop without a pointer to a recorder whose owner may be gone.
    SetPassRecorder(nullptr);
}

}  // namespace vx
