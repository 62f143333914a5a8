// Keyboard. A key is its text: one character, or two for function and
// cursor keys (a zero byte, then the scan code), which match no command.
#pragma once

#include <string>

namespace vx {

std::string KeyboardPoll();  // the next waiting key, or empty; never waits
std::string KeyboardWait();  // wait for any key and return it

}  // namespace vx
