/*
 * Keeps the renderer choice that RenderFrame consults where the fast path is built in.
 */
#include "render/render_path.h"

namespace vx {

namespace {
constexpr RenderPath kBest = kHaveFastPath ? RenderPath::kFast : RenderPath::kPlain;
RenderPath current_path = kBest;
}  // namespace

void SetRenderPath(RenderPath path) { current_path = kHaveFastPath ? path : RenderPath::kPlain; }
RenderPath CurrentRenderPath() { return current_path; }

}  // namespace vx
