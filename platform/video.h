// Video modes and screen memory.
#pragma once

#include <cstdint>

namespace vx {

bool VideoSetGraphicsMode();                // 320 x 200, 256 colours; false if no display can be opened
void VideoSetTextMode();                    // back to the 80 x 25 text mode
void VideoShowFrame(const uint8_t* bytes);  // copy 64000 bytes to the screen, shown through the DAC
bool VideoQuitRequested();                  // the window was closed

}  // namespace vx
