// Which implementation of the renderer draws: the plain reference code or
// the fast one, which gives the same bytes (fast_path_test compares them).
#pragma once

namespace vx {

enum class RenderPath { kPlain, kFast };

void SetRenderPath(RenderPath path);
RenderPath CurrentRenderPath();  // kFast unless set otherwise

}  // namespace vx
