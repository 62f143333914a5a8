#include "platform/terminal_keys.h"

#include <algorithm>

#include "platform/keyboard.h"

namespace vx {
namespace {

// The scan code of a CSI sequence: its first parameter and its final byte.
unsigned char CsiScanCode(int param, char final) {
    switch (final) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P': case 'Q': case 'R': case 'S': return static_cast<unsigned char>(kScanF1 + (final - 'P'));
    case '~': break;
    default: return 0;
    }
    switch (param) {
    case 1: case 7: return kScanHome;
    case 2: return kScanInsert;
    case 3: return kScanDelete;
    case 4: case 8: return kScanEnd;
    case 5: return kScanPageUp;
    case 6: return kScanPageDown;
    case 11: case 12: case 13: case 14: case 15: return static_cast<unsigned char>(kScanF1 + (param - 11));
    case 17: case 18: case 19: case 20: case 21: return static_cast<unsigned char>(kScanF1 + 5 + (param - 17));
    case 23: return kScanF11;
    case 24: return kScanF12;
    default: return 0;
    }
}

}  // namespace

size_t DecodeTerminalKey(std::string_view in, bool settled, std::string& key) {
    key.clear();
    if (in.empty()) return 0;
    const unsigned char c = static_cast<unsigned char>(in[0]);
    if (c >= 0x80) {
        // A character beyond ASCII: the window gives no key for it either.
        const size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        if (in.size() < length && !settled) return 0;
        return std::min(length, in.size());
    }
    if (c != 0x1b) {
        key.assign(1, c == 0x7f ? '\b' : static_cast<char>(c));  // the Backspace key sends DEL
        return 1;
    }
    if (in.size() == 1) {
        if (!settled) return 0;
        key.assign(1, '\x1b');
        return 1;
    }
    if (in[1] == '\x1b') {  // Esc, then whatever the next one starts
        key.assign(1, '\x1b');
        return 1;
    }
    if (in[1] == 'O') {  // SS3: F1 to F4 and the cursor keys of some terminals
        if (in.size() < 3) {
            if (!settled) return 0;
            key = ExtendedKey(0);
            return 2;
        }
        key = ExtendedKey(CsiScanCode(0, in[2]));
        return 3;
    }
    if (in[1] != '[') {  // Alt with a character
        key = ExtendedKey(0);
        return 2;
    }
    // CSI: parameter and intermediate bytes, then one final byte. The Linux
    // console sends F1 to F5 as Esc [ [ A to E.
    if (in.size() >= 3 && in[2] == '[') {
        if (in.size() < 4) {
            if (!settled) return 0;
            key = ExtendedKey(0);
            return 3;
        }
        const char f = in[3];
        key = ExtendedKey(f >= 'A' && f <= 'E' ? static_cast<unsigned char>(kScanF1 + (f - 'A')) : 0);
        return 4;
    }
    int param = 0;
    bool first_param = true;
    for (size_t i = 2; i < in.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(in[i]);
        if (b >= 0x40 && b <= 0x7e) {
            key = ExtendedKey(CsiScanCode(param, static_cast<char>(b)));
            return i + 1;
        }
        if (b < 0x20 || b > 0x3f) {  // not part of a sequence: it ends here
            key = ExtendedKey(0);
            return i;
        }
        if (b == ';') first_param = false;
        else if (first_param && b >= '0' && b <= '9' && param < 1000) param = param * 10 + (b - '0');
    }
    if (!settled) return 0;
    key = ExtendedKey(0);
    return in.size();
}

}  // namespace vx
