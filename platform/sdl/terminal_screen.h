// The terminal view of the real backend: the graphics mode drawn in the
// terminal when no window can be opened (or when asked for).
#pragma once

#include <cstdint>
#include <string>

namespace vx::term {

// Alternate screen, raw keys, the colours found out; false unless stdin and
// stdout are a terminal. With no_window, the line under the picture says
// which display could not be opened.
bool Open(bool no_window = false);
void Close();                                 // the terminal as it was, then the messages shown meanwhile
bool Active();                                // the view is open
void Show(const uint8_t* frame);              // the frame through the DAC, at a modest rate
void SetTitle(const std::string& title);      // the terminal's title
void ShowMessage(const std::string& text);    // one line under the picture
std::string PollKey();                        // the next key, or empty; never waits
std::string WaitKey();                        // wait for a key

}  // namespace vx::term
