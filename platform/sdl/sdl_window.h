// The SDL2 window of the real backend, as the keyboard sees it.
#pragma once

#include <string>

namespace vx::sdl {

bool WindowOpen();       // graphics mode is on
std::string PollKey();   // the next key typed in the window, or empty; never waits
std::string WaitKey();   // wait for a key in the window (Esc once the window is closed)

}  // namespace vx::sdl
