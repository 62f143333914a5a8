// Placeholder until the SDL2 window lands: no display.
#include <string>

#include "platform/keyboard.h"
#include "platform/video.h"

namespace vx {

bool VideoSetGraphicsMode() { return false; }
void VideoSetTextMode() {}
void VideoShowFrame(const uint8_t*) {}
bool VideoQuitRequested() { return false; }
std::string KeyboardPoll() { return ""; }
std::string KeyboardWait() { return ""; }

}  // namespace vx
