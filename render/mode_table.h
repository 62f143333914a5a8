// The one table of RenderFrame's modes: for each, the plain drawer and the
// fast one where the build has it.
#pragma once

#include <cstdint>

#include "render/render_path.h"

namespace vx {

// A mode's drawing steps (palette check and transform included), rot
// already built.
using ModeDrawer = void (*)(int16_t centre_x, int16_t centre_y);

struct ModeDrawers {
    ModeDrawer plain;
    ModeDrawer fast;  // null where there is no fast drawer
};

// Modes 1..8 (keys 9 and 0 are mode 7 and 8 with a texture); null for any
// other mode, which draws nothing.
const ModeDrawers* FindMode(int16_t mode);

// The drawer of the mode on this path: the fast one where there is one and
// the path is kFast, else the plain one; null for a mode that draws nothing.
ModeDrawer ChooseDrawer(int16_t mode, RenderPath path);

}  // namespace vx
