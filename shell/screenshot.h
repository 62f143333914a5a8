// F12: the picture on the screen, through the DAC, as a PNG file.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

// The folder screenshots go to ("" or "." : the current directory).
void SetScreenshotFolder(const std::string& folder);
const std::string& ScreenshotFolder();  // "" for the current directory

// Makes the folder (and those above it) when missing: "" when it stands,
// else why not ("a file of that name is in the way", the system's reason).
std::string MakeScreenshotFolder(const std::string& folder);

// Writes the PNG as veltrix-NNNN.png in the screenshot folder, NNNN the
// first free number from 0001 (an existing file is never replaced). The
// name written (with the folder before it, unless it is the current
// one), or empty with `error` set.
std::string SaveScreenshot(const uint8_t* frame, const uint8_t* dac, std::string& error);

// The screen as it stands (VideoScreen through DacEntries) to the next
// file; prints the name, or why it failed, as one console line, and shows
// "saved NAME" over the picture.
void TakeScreenshot();

}  // namespace vx
