/*
 * Turns a 320 by 200 indexed frame into the escape sequences that show it in a text terminal,
 * sending only what differs from the previous draw. A layout computed from the terminal's size
 * goes into an update; composing the update compares that layout with the one stored in the
 * picture state, clears the screen if they differ, then draws. The stored cells carry over between
 * calls and are recorded while the text is appended, so the output must reach the terminal whole
 * and in order, or they no longer match the screen. Two helpers at the end word the line under the
 * picture.
 */
#include "platform/terminal_picture.h"

#include <algorithm>
#include <cmath>

#include "platform/frame_present.h"

namespace vx {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
// All 64 bits are set, which no colour or palette index held in 32 bits can equal, so the first
// comparison with the pen differs.
constexpr uint64_t kNoColour = ~uint64_t{0};

// Collects the digits from the lowest up, then appends them in reverse. The do loop runs once even
// for 0, and 12 places hold the ten digits of the largest 32-bit value.
void AppendNumber(std::string& out, unsigned v) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) out.push_back(digits[--n]);
}

// `sgr` is 38 (foreground) or 48 (background); `colour` a 24-bit colour or
// a palette index.
void AppendColour(std::string& out, unsigned sgr, uint32_t colour, bool palette256) {
    out += "\x1b[";
    AppendNumber(out, sgr);
    if (palette256) {
        out += ";5;";
        AppendNumber(out, colour);
    } else {
        out += ";2;";
        AppendNumber(out, colour >> 16 & 0xff);
        out.push_back(';');
        AppendNumber(out, colour >> 8 & 0xff);
        out.push_back(';');
        AppendNumber(out, colour & 0xff);
    }
    out.push_back('m');
}

// The index 0..5 of the cube level nearest a component, the darker on a tie
// (115, 155, 195 and 235 lie halfway).
int CubeStep(int c) {
    if (c <= 47) return 0;
    // From 95 on the levels are 40 apart: 155 gives 39 / 40 + 2 = 2 (level 135), 156 gives 40 / 40
    // + 2 = 3 (level 175).
    if (c <= 115) return 1;
    return (c - 116) / 40 + 2;
}

int CubeLevel(int step) { return step == 0 ? 0 : 55 + 40 * step; }

int Square(int v) { return v * v; }

}  // namespace

TerminalLayout FitTerminal(int columns, int rows, int pixel_width, int pixel_height) {
    // An unusable size falls back to 80 by 24, which also keeps zero out of the divisions below.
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
    // Full height is tried first: 80 by 24 at aspect 2 leaves 23 rows, and 23 * 8 / 3 rounds to 61
    // columns, with left at 9. If that is too wide, the width decides instead: 40 by 24 gives 40
    // columns and 15 rows, with top at 4.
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

void DrawTerminalPicture(const uint8_t* frame, const uint8_t* dac, TerminalPicture& picture, std::string& out,
                         bool palette256) {
    const TerminalLayout& l = picture.layout;
    // Cells kept in the other colour form, or for another number of cells, cannot be compared with
    // new ones, so they are forgotten.
    if (picture.palette256 != palette256 ||
        picture.cells.size() != static_cast<size_t>(l.columns) * static_cast<size_t>(l.rows)) {
        picture.palette256 = palette256;
        ResetTerminalPicture(picture, l);
    }
    uint32_t colour[256];
    DacColours(dac, colour);
    for (uint32_t& c : colour) {
        c &= 0xFFFFFF;  // 24-bit RGB: a cell packs two of them
        if (palette256) c = NearestColour256(c);
    }

    // The terminal's pen and cursor are not known at the start: the first
    // cell drawn sets them.
    uint64_t pen_fg = kNoColour, pen_bg = kNoColour;
    int cursor_row = -1, cursor_column = -1;
    bool drew = false;
    for (int cy = 0; cy < l.rows; ++cy) {
        // The centres of a cell's halves lie at a quarter and three quarters of its height, hence
        // + 1 and + 3 over 4. With 23 rows the first cell takes frame rows 2 and 6, and the last
        // lower half takes 91 * 200 / 92 = 197, still inside the frame.
        const int upper = ((4 * cy + 1) * kHeight) / (4 * l.rows);
        const int lower = ((4 * cy + 3) * kHeight) / (4 * l.rows);
        const uint8_t* upper_row = frame + upper * kWidth;
        const uint8_t* lower_row = frame + lower * kWidth;
        uint64_t* cells = picture.cells.data() + static_cast<size_t>(cy) * static_cast<size_t>(l.columns);
        for (int cx = 0; cx < l.columns; ++cx) {
            const int x = ((2 * cx + 1) * kWidth) / (2 * l.columns);
            const uint32_t fg = colour[upper_row[x]], bg = colour[lower_row[x]];
            // Uses 48 bits, so no drawn cell can equal kCellUnknown.
            const uint64_t cell = static_cast<uint64_t>(fg) << 24 | bg;
            if (cells[cx] == cell) continue;
            cells[cx] = cell;
            const int row = l.top + cy, column = l.left + cx;
            // Writing a half block moves the cursor one column on, so a run of changed cells needs
            // a single move. A new row gets its own move, so nothing depends on how the terminal
            // wraps at its right edge.
            if (row != cursor_row || column != cursor_column) {
                out += "\x1b[";
                AppendNumber(out, static_cast<unsigned>(row + 1));
                out.push_back(';');
                AppendNumber(out, static_cast<unsigned>(column + 1));
                out.push_back('H');
            }
            if (fg != pen_fg) AppendColour(out, 38, fg, palette256);
            if (bg != pen_bg) AppendColour(out, 48, bg, palette256);
            out += "\xe2\x96\x80";
            pen_fg = fg;
            pen_bg = bg;
            cursor_row = row;
            cursor_column = column + 1;
            drew = true;
        }
    }
    // Text written after the picture must not take on the last cell's colours.
    if (drew) out += "\x1b[0m";
}

uint8_t NearestColour256(uint32_t rgb) {
    const int c[3] = {static_cast<int>(rgb >> 16 & 0xff), static_cast<int>(rgb >> 8 & 0xff),
                      static_cast<int>(rgb & 0xff)};
    // The cube: each component to its nearest level on its own, as the
    // distance is a sum over the components.
    int cube = 16, cube_distance = 0;
    for (int i = 0; i < 3; ++i) {
        const int step = CubeStep(c[i]);
        cube += step * (i == 0 ? 36 : i == 1 ? 6 : 1);
        cube_distance += Square(c[i] - CubeLevel(step));
    }
    // The ramp: the grey g nearest the mean, as the distance is
    // 3 (g - mean)^2 + a constant; |30k + 24 - sum| decides, halfway down.
    const int sum = c[0] + c[1] + c[2];
    // The greys have sums 24 + 30k. A sum of 39 lies halfway between the first two and gives 29 /
    // 30 = 0, the darker; 40 gives 1. White, 765, would give 25 and is clamped to 23.
    const int k = std::clamp((sum - 24 + 14) / 30, 0, 23);
    const int g = 8 + 10 * k;
    const int grey_distance = Square(c[0] - g) + Square(c[1] - g) + Square(c[2] - g);
    // For 128, 128, 128 the cube offers 135 three times, distance 147, while the ramp holds 128
    // itself at k = 12, so the result is 244.
    return static_cast<uint8_t>(grey_distance < cube_distance ? 232 + k : cube);
}

void ComposeTerminalUpdate(const uint8_t* frame, const uint8_t* dac, const TerminalUpdate& u, TerminalPicture& picture,
                           std::string& out) {
    // If the size still equals start at the end, nothing followed the opening sequence; begin then
    // lets it be dropped without touching what the caller already had in out.
    const size_t begin = out.size();
    out += "\x1b[?2026h";
    const size_t start = out.size();
    const TerminalLayout& l = u.layout;
    const TerminalLayout& old = picture.layout;
    bool message = u.message_changed;
    if (u.redraw || l.term_columns != old.term_columns || l.term_rows != old.term_rows || l.columns != old.columns ||
        l.rows != old.rows || l.left != old.left || l.top != old.top || picture.cells.empty()) {
        // The colours are reset first because many terminals fill erased cells with the current
        // background. The clear wipes the message row too, so the message is written again even if
        // it did not change.
        out += "\x1b[0m\x1b[2J";
        ResetTerminalPicture(picture, l);
        message = true;
    }
    DrawTerminalPicture(frame, dac, picture, out, u.palette256);
    // Comes after the picture and erases its row first, so a shorter message leaves no rest of a
    // longer one. An empty message blanks the row; a null one leaves it alone.
    if (message && u.message) {
        out += "\x1b[";
        AppendNumber(out, static_cast<unsigned>(l.term_rows));
        out += ";1H\x1b[0m\x1b[2K";
        out.append(*u.message, 0, static_cast<size_t>(l.term_columns > 1 ? l.term_columns - 1 : 0));
    }
    if (u.title) out += "\x1b]0;" + *u.title + "\x07";
    if (out.size() == start) {
        out.resize(begin);  // nothing changed
        return;
    }
    out += "\x1b[?2026l";
}

std::string NoWindowNotice(const char* display, const char* wayland_display) {
    // A variable set to an empty string counts as not set.
    const bool x11 = display && *display, wayland = wayland_display && *wayland_display;
    if (!x11 && !wayland) return "";
    std::string s = "no window: cannot open ";
    if (x11) s += std::string("display ") + display;
    if (x11 && wayland) s += " nor ";
    if (wayland) s += std::string("Wayland display ") + wayland_display;
    return s;
}

std::string TerminalNotice(const std::string& no_window, bool palette256_found) {
    if (!palette256_found) return no_window;
    // Beside the other, the shorter form, so that both fit in 80 columns.
    if (no_window.empty()) return "256 colours: set COLORTERM=truecolor for full colour";
    // With display :77 the joined line has 72 characters, within the 79 that ComposeTerminalUpdate
    // keeps at 80 columns.
    return no_window + "; 256 colours: set COLORTERM=truecolor";
}

}  // namespace vx
