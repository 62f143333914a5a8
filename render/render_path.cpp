#include "render/render_path.h"

namespace vx {

namespace {
RenderPath current_path = RenderPath::kFast;
}  // namespace

void SetRenderPath(RenderPath path) { current_path = path; }
RenderPath CurrentRenderPath() { return current_path; }

}  // namespace vx
