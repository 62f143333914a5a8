#include "platform/terminal_view.h"

#include <algorithm>
#include <cmath>

#include "platform/frame_present.h"
#include "platform/keyboard.h"

namespace vx {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr uint64_t kNoColour = ~uint64_t{0};

void AppendNumber(std::string& out, unsigned v) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) out.push_back(digits[--n]);
}

void AppendColour(std::string& out, const char* sgr, uint32_t rgb) {
    out += sgr;
    AppendNumber(out, rgb >> 16 & 0xff);
    out.push_back(';');
    AppendNumber(out, rgb >> 8 & 0xff);
    out.push_back(';');
    AppendNumber(out, rgb & 0xff);
    out.push_back('m');
}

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

TerminalLayout FitTerminal(int columns, int rows, int pixel_width, int pixel_height) {
    if (columns < 1 || rows < 1) {
        columns = 80;
        rows = 24;
    }
    TerminalLayout l;
    l.term_columns = columns;
    l.term_rows = rows;
    const int usable = rows > 1 ? rows - 1 : rows;
    double aspect = 2.0;
    if (pixel_width > 0 && pixel_height > 0)
        aspect = std::clamp((static_cast<double>(pixel_height) / rows) / (static_cast<double>(pixel_width) / columns),
                            1.0, 4.0);
    // Width over height of the picture in cells, for a 4:3 picture.
    const double cells_ratio = 4.0 * aspect / 3.0;
    l.rows = usable;
    l.columns = static_cast<int>(std::floor(usable * cells_ratio + 0.5));
    if (l.columns > columns) {
        l.columns = columns;
        l.rows = std::clamp(static_cast<int>(std::floor(columns / cells_ratio + 0.5)), 1, usable);
    }
    l.columns = std::max(l.columns, 1);
    l.left = (columns - l.columns) / 2;
    l.top = (usable - l.rows) / 2;
    return l;
}

void ResetTerminalPicture(TerminalPicture& picture, const TerminalLayout& layout) {
    picture.layout = layout;
    picture.cells.assign(static_cast<size_t>(layout.columns) * static_cast<size_t>(layout.rows), kCellUnknown);
}

void DrawTerminalPicture(const uint8_t* frame, const uint8_t* dac, TerminalPicture& picture, std::string& out) {
    const TerminalLayout& l = picture.layout;
    if (picture.cells.size() != static_cast<size_t>(l.columns) * static_cast<size_t>(l.rows))
        ResetTerminalPicture(picture, l);
    uint32_t colour[256];
    DacColours(dac, colour);
    for (uint32_t& c : colour) c &= 0xFFFFFF;  // 24-bit RGB: a cell packs two of them

    // The terminal's pen and cursor are not known at the start: the first
    // cell drawn sets them.
    uint64_t pen_fg = kNoColour, pen_bg = kNoColour;
    int cursor_row = -1, cursor_column = -1;
    bool drew = false;
    for (int cy = 0; cy < l.rows; ++cy) {
        const int upper = ((4 * cy + 1) * kHeight) / (4 * l.rows);
        const int lower = ((4 * cy + 3) * kHeight) / (4 * l.rows);
        const uint8_t* upper_row = frame + upper * kWidth;
        const uint8_t* lower_row = frame + lower * kWidth;
        uint64_t* cells = picture.cells.data() + static_cast<size_t>(cy) * static_cast<size_t>(l.columns);
        for (int cx = 0; cx < l.columns; ++cx) {
            const int x = ((2 * cx + 1) * kWidth) / (2 * l.columns);
            const uint32_t fg = colour[upper_row[x]], bg = colour[lower_row[x]];
            const uint64_t cell = static_cast<uint64_t>(fg) << 24 | bg;
            if (cells[cx] == cell) continue;
            cells[cx] = cell;
            const int row = l.top + cy, column = l.left + cx;
            if (row != cursor_row || column != cursor_column) {
                out += "\x1b[";
                AppendNumber(out, static_cast<unsigned>(row + 1));
                out.push_back(';');
                AppendNumber(out, static_cast<unsigned>(column + 1));
                out.push_back('H');
            }
            if (fg != pen_fg) AppendColour(out, "\x1b[38;2;", fg);
            if (bg != pen_bg) AppendColour(out, "\x1b[48;2;", bg);
            out += "\xe2\x96\x80";
            pen_fg = fg;
            pen_bg = bg;
            cursor_row = row;
            cursor_column = column + 1;
            drew = true;
        }
    }
    if (drew) out += "\x1b[0m";
}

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
