// The default environment map (assets/env09.gif): a bright centre fading to
// a dark rim, under a smooth cool-to-warm colour ramp.
#pragma once

#include "tools/support/gif_output.h"

namespace vx {

constexpr int kEnvMapSide = 64;

// The 64 x 64 picture with its 256-entry colour table.
GifPicture MakeEnvMapPicture();

}  // namespace vx
