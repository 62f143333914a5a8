// Video modes and screen memory.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

bool VideoSetGraphicsMode();                // 320 x 200, 256 colours; false if no display can be opened
void VideoSetTextMode();                    // back to the 80 x 25 text mode
void VideoShowFrame(const uint8_t* bytes);  // copy 64000 bytes to the screen, shown through the DAC
bool VideoQuitRequested();                  // the window was closed
const uint8_t* VideoScreen();               // the 64000 bytes on the screen (the last frame shown; zero before)
void VideoSetCaption(const std::string& caption);  // the window's title (UTF-8)
void VideoPreferTerminal();                 // graphics mode in the terminal, not in a window

}  // namespace vx
