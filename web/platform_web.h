// What the page's glue (web/web_main.cpp) hands to the web backend and
// reads back from it.
#pragma once

#include <cstdint>
#include <string>

namespace vx::web {

void PushKey(const std::string& key);          // for KeyboardPoll, in order
int PendingKeys();
int PendingDrops();                            // dropped files not yet loaded
void PushDroppedFile(const std::string& path); // for VideoTakeDroppedFile
void AddPointerTurn(float across, float down); // degrees dragged, for VideoTakePointerTurn
void FlushText();                              // the console screen to the page's panel, if it changed
bool HelpShown();                              // the last VideoShowHelp

// The last frame shown: the DAC, the canvas picture (RGBA), the angles it
// was drawn at and the frame rate its marks show.
const uint8_t* ShownDac();
const uint8_t* ShownRgba();
int ShownWidth();   // its size (320 x 200 times its detail)
int ShownHeight();
// The width of the page's 4:3 picture area in device pixels, for the
// automatic detail (never below 320).
void SetPictureWidth(int width);
const int16_t* ShownAngles();
int16_t ShownRate();

}  // namespace vx::web
