// Video modes and screen memory.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

bool VideoSetGraphicsMode();                // 320 x 200, 256 colours; false if no display can be opened
void VideoSetTextMode();                    // back to the 80 x 25 text mode
void VideoShowFrame(const uint8_t* bytes);  // copy the frame (scene.frame's bytes) to the screen, through the DAC
bool VideoQuitRequested();                  // the window was closed, or a caught interruption came
const uint8_t* VideoScreen();               // the frame on the screen (the last one shown; zero before)
// The width of the window's 4:3 picture in pixels (0 without a window).
int VideoPictureWidth();
void VideoSetCaption(const std::string& caption);  // the window's title (UTF-8)
void VideoPreferTerminal();                 // graphics mode in the terminal, not in a window

// The colours of the terminal view: found out from COLORTERM and the
// terminal's own answer, or forced.
enum class TerminalColours { kAuto, k256, kTrueColour };
void VideoSetTerminalColours(TerminalColours colours);

// Whole degrees a drag with the pointer has turned the picture by since the
// last call: across for a horizontal drag, down for a vertical one.
struct PointerTurn {
    int across = 0;
    int down = 0;
};
PointerTurn VideoTakePointerTurn();
// For the backends: the whole degrees of a drag gathered in across and
// down, the fractions left there for the next call.
inline PointerTurn TakeWholeDegrees(float& across, float& down) {
    PointerTurn t{static_cast<int>(across), static_cast<int>(down)};
    across -= static_cast<float>(t.across);
    down -= static_cast<float>(t.down);
    return t;
}
std::string VideoTakeDroppedFile();             // a file dropped on the window since the last call, or empty
void VideoShowHelp(bool shown);                  // the key help over the picture (never in the frame itself)
void VideoShowMessage(const std::string& text);  // one line over the picture for two seconds

}  // namespace vx
