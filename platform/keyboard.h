// Keyboard. A key is its text: one character, or two for function and
// cursor keys (a zero byte, then the PC scan code), which match no command.
#pragma once

#include <string>

namespace vx {

std::string KeyboardPoll();  // the next waiting key, or empty; never waits
std::string KeyboardWait();  // wait for any key and return it

// PC scan codes of the keys that give no character (F2..F10 follow F1).
enum ScanCode : unsigned char {
    kScanF1 = 0x3b,
    kScanHome = 0x47,
    kScanUp = 0x48,
    kScanPageUp = 0x49,
    kScanLeft = 0x4b,
    kScanRight = 0x4d,
    kScanEnd = 0x4f,
    kScanDown = 0x50,
    kScanPageDown = 0x51,
    kScanInsert = 0x52,
    kScanDelete = 0x53,
    kScanF11 = 0x85,
    kScanF12 = 0x86,
};

// The two-character code of a key with no character.
inline std::string ExtendedKey(unsigned char scan_code) { return std::string{'\0', static_cast<char>(scan_code)}; }

// F12 takes a screenshot; as a two-character key it changes nothing else.
inline const std::string kKeyF12 = ExtendedKey(kScanF12);
// F1 shows and hides the key help, as H does.
inline const std::string kKeyF1 = ExtendedKey(kScanF1);

}  // namespace vx
