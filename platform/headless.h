// Control of the headless backend, for tests and tools: scripted input,
// captured transcript, screen and DAC, and a stepping clock.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vx::headless {

struct CursorMove {
    int row;
    int column;
};

void Reset();                                  // empty script, transcript, screen; clock at 0
void SetInputLines(const std::vector<std::string>& lines);
void PushKey(const std::string& key);          // one key for KeyboardPoll / KeyboardWait
void SetClock(float start, float step);        // each reading returns start, start + step, ...
void SetQuiet(bool quiet);                     // drop console output (tools)

const std::string& Transcript();               // all console output, with "\n" line ends
std::string ScreenRow(int row);                // the 80-column text screen, row 1..25, trailing blanks cut
const std::vector<CursorMove>& CursorMoves();
const std::vector<uint8_t>& Screen();          // the last frame shown (64000 bytes, empty before)
int FramesShown();
int FramesPaced();  // frames the loop paced (PaceFrame with fps > 0)
void PushPointerTurn(int across, int down);    // one per loop pass (VideoTakePointerTurn), then none
void PushDroppedFile(const std::string& path); // taken by VideoTakeDroppedFile
bool HelpShown();                              // the last VideoShowHelp
const std::vector<std::string>& Messages();    // every VideoShowMessage, in order
bool GraphicsMode();
const std::vector<std::string>& Captions();    // every VideoSetCaption, in order
bool TerminalPreferred();                      // VideoPreferTerminal was called
void SetNoDisplay(bool no_display);            // VideoSetGraphicsMode fails

}  // namespace vx::headless
