// The fast renderer's dispatcher.
#pragma once

#include <cstdint>

namespace vx::fast {

// RenderFrame's mode on the fast path, on the calling thread (rot already
// built); false for a mode it leaves to the plain code.
bool DrawMode(int16_t mode, int16_t centre_x, int16_t centre_y);

}  // namespace vx::fast
