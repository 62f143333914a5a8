// The terminal view's pure parts: where the picture goes in a terminal, the
// half-block cells of a frame from the loop checked against the frame
// through the DAC (read back by a small terminal emulator), in 24-bit colour
// and in the 256-colour palette, the diff of one frame against the last, the
// whole update in one synchronized update with the message line, the keys a
// terminal sends and its answers to the colour question.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/scene_state.h"
#include "platform/dac.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/png_output.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_picture.h"
#include "platform/terminal_replies.h"
#include "shell/interactive_loop.h"
#include "shell/startup_dialogue.h"
#include "tests/support/test_support.h"

namespace vx {
namespace {

const std::string kEsc(1, '\x1b');

// A palette index as the emulator records it: never equal to a 24-bit colour.
constexpr uint32_t kIndexed = 1u << 24;

// A terminal that knows only what the view may send: cursor moves, the
// 24-bit and 256-colour colours, the colour reset and the upper half block;
// with `screen`, also clearing the screen and a line, text, the title and
// the synchronized update (which must come as one pair around everything).
// Anything else is a fault.
struct Emulator {
    struct Cell {
        bool drawn = false;
        uint32_t fg = 0, bg = 0;
    };
    int columns, rows;
    std::vector<Cell> cells;
    std::vector<std::string> text;  // the characters written, row by row
    std::string title;
    std::string fault;
    bool screen = false;
    int updates = 0;  // synchronized updates begun

    Emulator(int c, int r, bool whole_screen = false)
        : columns(c), rows(r), cells(static_cast<size_t>(c) * r), text(r, std::string(c, ' ')), screen(whole_screen) {}
    Cell& At(int column, int row) { return cells[static_cast<size_t>(row) * columns + column]; }
    std::string Line(int row) const {
        std::string s = text[row];
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }

    void Feed(const std::string& out) {
        int row = 0, column = 0;
        long fg = -1, bg = -1;  // not set
        bool in_update = false;
        for (size_t i = 0; i < out.size() && fault.empty();) {
            if (screen && !in_update) {
                if (out.compare(i, 8, "\x1b[?2026h") != 0) {
                    fault = "output outside a synchronized update at " + std::to_string(i);
                    break;
                }
                in_update = true;
                ++updates;
                i += 8;
                continue;
            }
            if (screen && out.compare(i, 8, "\x1b[?2026l") == 0) {
                in_update = false;
                i += 8;
                continue;
            }
            if (screen && out.compare(i, 2, "\x1b]") == 0) {
                const size_t end = out.find('\x07', i);
                if (end == std::string::npos || out.compare(i, 4, "\x1b]0;") != 0) {
                    fault = "bad title";
                    break;
                }
                title = out.substr(i + 4, end - i - 4);
                i = end + 1;
                continue;
            }
            if (screen && out[i] >= 32 && out[i] < 127) {
                if (row < 0 || row >= rows || column < 0 || column >= columns) fault = "text outside the terminal";
                else text[row][column++] = out[i];
                ++i;
                continue;
            }
            if (out.compare(i, 3, "\xe2\x96\x80") == 0) {
                if (row < 0 || row >= rows || column < 0 || column >= columns) fault = "cell outside the terminal";
                else if (fg < 0 || bg < 0) fault = "half block with no colours set";
                else At(column, row) = {true, static_cast<uint32_t>(fg), static_cast<uint32_t>(bg)};
                ++column;
                i += 3;
                continue;
            }
            if (out.compare(i, 2, "\x1b[") != 0) {
                fault = "unexpected byte at " + std::to_string(i);
                break;
            }
            size_t end = i + 2;
            while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';')) ++end;
            if (end >= out.size()) {
                fault = "unfinished sequence";
                break;
            }
            std::vector<long> p;
            long v = -1;
            for (size_t k = i + 2; k < end; ++k) {
                if (out[k] == ';') {
                    p.push_back(v);
                    v = -1;
                } else {
                    v = (v < 0 ? 0 : v * 10) + (out[k] - '0');
                }
            }
            p.push_back(v);
            const char final = out[end];
            if (final == 'H' && p.size() == 2 && p[0] >= 1 && p[1] >= 1) {
                row = static_cast<int>(p[0] - 1);
                column = static_cast<int>(p[1] - 1);
            } else if (final == 'm' && p.size() == 1 && p[0] == 0) {
                fg = bg = -1;
            } else if (final == 'm' && p.size() == 5 && (p[0] == 38 || p[0] == 48) && p[1] == 2 && p[2] >= 0 &&
                       p[2] <= 255 && p[3] >= 0 && p[3] <= 255 && p[4] >= 0 && p[4] <= 255) {
                (p[0] == 38 ? fg : bg) = p[2] << 16 | p[3] << 8 | p[4];
            } else if (final == 'm' && p.size() == 3 && (p[0] == 38 || p[0] == 48) && p[1] == 5 && p[2] >= 0 &&
                       p[2] <= 255) {
                (p[0] == 38 ? fg : bg) = kIndexed | p[2];
            } else if (screen && final == 'J' && p.size() == 1 && p[0] == 2) {
                cells.assign(cells.size(), Cell());
                text.assign(rows, std::string(columns, ' '));
            } else if (screen && final == 'K' && p.size() == 1 && p[0] == 2 && row >= 0 && row < rows) {
                text[row].assign(columns, ' ');
                for (int c = 0; c < columns; ++c) At(c, row) = Cell();
            } else {
                fault = "unknown sequence " + out.substr(i + 1, end - i);
            }
            i = end + 1;
        }
        if (fault.empty() && in_update) fault = "synchronized update not ended";
    }
};

// A frame of the loop through the headless backend: the torus in Phong
// shading, turned, with the frame-rate marks; the DAC as the frame left it.
struct LoopFrame {
    std::vector<uint8_t> frame, dac;
};

LoopFrame RunLoopFrame(const std::vector<std::string>& keys) {
    ResetScene();
    headless::Reset();
    headless::SetQuiet(true);
    RunStartup(test::SourcePath("assets/torus.plg"), test::SourcePath("assets/env09.gif"));
    headless::PushKey("k");
    DisplayStart();
    for (const std::string& k : keys) headless::PushKey(k);
    headless::PushKey(kEsc);
    RunLoop();
    LoopFrame f{headless::Screen(), std::vector<uint8_t>(DacEntries(), DacEntries() + 768)};
    ResetScene();
    headless::Reset();
    return f;
}

uint32_t Colour(const LoopFrame& f, int x, int y) {
    const uint8_t* c = &f.dac[3 * f.frame[y * 320 + x]];
    return static_cast<uint32_t>(Dac6To8(c[0])) << 16 | Dac6To8(c[1]) << 8 | Dac6To8(c[2]);
}

struct SizeCase {
    int columns, rows, pixel_width, pixel_height;
};

const SizeCase kSizes[] = {
    {80, 24, 0, 0},          // the classic terminal, cells taken as twice as tall as wide
    {320, 101, 3200, 2424},  // 10 x 24 pixel cells: one cell per pixel column, exactly
    {200, 30, 0, 0},         // wide: the height decides
    {40, 50, 0, 0},          // tall: the width decides
    {100, 40, 800, 640},     // square-ish 8 x 16 cells from the pixel size
};

TEST(TerminalLayout, LargestCentred43PictureAboveTheLastRow) {
    for (const SizeCase& c : kSizes) {
        const TerminalLayout l = FitTerminal(c.columns, c.rows, c.pixel_width, c.pixel_height);
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        EXPECT_EQ(l.term_columns, c.columns);
        EXPECT_EQ(l.term_rows, c.rows);
        ASSERT_GE(l.columns, 1);
        ASSERT_GE(l.rows, 1);
        EXPECT_LE(l.left + l.columns, c.columns);
        EXPECT_LE(l.top + l.rows, c.rows - 1);  // the last row is for messages
        EXPECT_LE(std::abs(2 * l.left + l.columns - c.columns), 1);
        EXPECT_LE(std::abs(2 * l.top + l.rows - (c.rows - 1)), 1);
        // The shape on the glass: 4:3 within the rounding to whole cells,
        // and no side could grow.
        const double aspect = c.pixel_width ? (c.pixel_height / double(c.rows)) / (c.pixel_width / double(c.columns)) : 2;
        const double shape = l.columns / (l.rows * aspect);
        EXPECT_NEAR(shape, 4.0 / 3.0, (4.0 / 3.0) * 0.5 / l.rows + 0.5 / (l.rows * aspect)) << l.columns << "x" << l.rows;
        EXPECT_TRUE(l.columns == c.columns || l.rows == c.rows - 1) << l.columns << "x" << l.rows;
    }
    const TerminalLayout exact = FitTerminal(320, 101, 3200, 2424);
    EXPECT_EQ(exact.columns, 320);
    EXPECT_EQ(exact.rows, 100);
    const TerminalLayout classic = FitTerminal(80, 24);
    EXPECT_EQ(classic.columns, 61);
    EXPECT_EQ(classic.rows, 23);
    // No size known: 80 x 24.
    EXPECT_EQ(FitTerminal(0, 0).term_columns, 80);
}

TEST(TerminalPicture, CellsAreTheFrameThroughTheDac) {
    const LoopFrame f = RunLoopFrame({"6", "Q", "w", "", ""});
    ASSERT_EQ(f.frame.size(), 64000u);
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        const TerminalLayout l = FitTerminal(c.columns, c.rows, c.pixel_width, c.pixel_height);
        TerminalPicture picture;
        ResetTerminalPicture(picture, l);
        std::string out;
        DrawTerminalPicture(f.frame.data(), f.dac.data(), picture, out);
        Emulator term(c.columns, c.rows);
        term.Feed(out);
        ASSERT_EQ(term.fault, "");
        for (int row = 0; row < c.rows; ++row) {
            for (int column = 0; column < c.columns; ++column) {
                const int cx = column - l.left, cy = row - l.top;
                const bool inside = cx >= 0 && cx < l.columns && cy >= 0 && cy < l.rows;
                const Emulator::Cell& cell = term.At(column, row);
                ASSERT_EQ(cell.drawn, inside) << column << "," << row;
                if (!inside) continue;
                // The pixels nearest the centres of the cell's two halves.
                const int x = (2 * cx + 1) * 320 / (2 * l.columns);
                const int upper = (4 * cy + 1) * 200 / (4 * l.rows), lower = (4 * cy + 3) * 200 / (4 * l.rows);
                ASSERT_EQ(cell.fg, Colour(f, x, upper)) << column << "," << row;
                ASSERT_EQ(cell.bg, Colour(f, x, lower)) << column << "," << row;
            }
        }
    }
    // One cell per pixel: the frame-rate marks of row 1 are the lower
    // halves of the first cell row, in colour 255.
    const TerminalLayout exact = FitTerminal(320, 101, 3200, 2424);
    TerminalPicture picture;
    ResetTerminalPicture(picture, exact);
    std::string out;
    DrawTerminalPicture(f.frame.data(), f.dac.data(), picture, out);
    Emulator term(320, 101);
    term.Feed(out);
    const uint32_t white = static_cast<uint32_t>(Dac6To8(f.dac[765])) << 16 | Dac6To8(f.dac[766]) << 8 |
                           Dac6To8(f.dac[767]);
    for (int x = 0; x <= 80; x += 10) EXPECT_EQ(term.At(x, 0).bg, white) << x;
}

TEST(TerminalPicture, OnlyChangedCellsAreSent) {
    const LoopFrame a = RunLoopFrame({"5"});
    const LoopFrame b = RunLoopFrame({"5", "Q", "", ""});  // turned by 1 + 2 degrees
    const TerminalLayout l = FitTerminal(80, 24);
    TerminalPicture picture;
    ResetTerminalPicture(picture, l);
    std::string first, second, again;
    DrawTerminalPicture(a.frame.data(), a.dac.data(), picture, first);
    DrawTerminalPicture(b.frame.data(), b.dac.data(), picture, second);
    DrawTerminalPicture(b.frame.data(), b.dac.data(), picture, again);
    EXPECT_EQ(again, "");  // nothing changed: nothing sent

    // The diff sends exactly the cells whose colours differ, and a, then the
    // diff, shows what b shows drawn afresh.
    Emulator diffed(80, 24), fresh_a(80, 24), fresh_b(80, 24), only_diff(80, 24);
    diffed.Feed(first);
    diffed.Feed(second);
    fresh_a.Feed(first);
    only_diff.Feed(second);
    TerminalPicture new_picture;
    ResetTerminalPicture(new_picture, l);
    std::string whole;
    DrawTerminalPicture(b.frame.data(), b.dac.data(), new_picture, whole);
    fresh_b.Feed(whole);
    for (const Emulator* e : {&diffed, &fresh_a, &fresh_b, &only_diff}) ASSERT_EQ(e->fault, "");
    int changed = 0;
    for (size_t i = 0; i < fresh_b.cells.size(); ++i) {
        ASSERT_EQ(diffed.cells[i].drawn, fresh_b.cells[i].drawn) << i;
        ASSERT_EQ(diffed.cells[i].fg, fresh_b.cells[i].fg) << i;
        ASSERT_EQ(diffed.cells[i].bg, fresh_b.cells[i].bg) << i;
        const bool differs = fresh_a.cells[i].fg != fresh_b.cells[i].fg || fresh_a.cells[i].bg != fresh_b.cells[i].bg;
        ASSERT_EQ(only_diff.cells[i].drawn, differs) << i;
        changed += differs;
    }
    EXPECT_GT(changed, 0);
    EXPECT_LT(changed, l.columns * l.rows / 2);
}

TEST(TerminalKeys, LoneEscAndSequences) {
    struct Case {
        std::string bytes;
        bool settled;
        size_t used;
        std::string key;
    };
    const std::string none;
    const Case cases[] = {
        {"", true, 0, none},
        {"q", false, 1, "q"},
        {"Qrest", false, 1, "Q"},
        {"+", false, 1, "+"},
        {"\r", false, 1, "\r"},
        {"\x7f", false, 1, "\b"},
        // Esc alone is Esc only once nothing followed it.
        {kEsc, false, 0, none},
        {kEsc, true, 1, kEsc},
        {kEsc + kEsc, false, 1, kEsc},
        {kEsc + kEsc + "[A", false, 1, kEsc},
        // Cursor and function keys: two-character codes.
        {"\x1b[A", false, 3, ExtendedKey(kScanUp)},
        {"\x1b[B", false, 3, ExtendedKey(kScanDown)},
        {"\x1b[C", false, 3, ExtendedKey(kScanRight)},
        {"\x1b[D", false, 3, ExtendedKey(kScanLeft)},
        {"\x1bOA", false, 3, ExtendedKey(kScanUp)},
        {"\x1b[1;5C", false, 6, ExtendedKey(kScanRight)},
        {"\x1b[H", false, 3, ExtendedKey(kScanHome)},
        {"\x1b[4~", false, 4, ExtendedKey(kScanEnd)},
        {"\x1b[5~", false, 4, ExtendedKey(kScanPageUp)},
        {"\x1b[3~", false, 4, ExtendedKey(kScanDelete)},
        {"\x1bOP", false, 3, ExtendedKey(kScanF1)},
        {"\x1bOS", false, 3, ExtendedKey(kScanF1 + 3)},
        {"\x1b[15~", false, 5, ExtendedKey(kScanF1 + 4)},
        {"\x1b[21~", false, 5, ExtendedKey(kScanF1 + 9)},
        {"\x1b[23~", false, 5, ExtendedKey(kScanF11)},
        {"\x1b[24~", false, 5, kKeyF12},
        {"\x1b[24;2~", false, 7, kKeyF12},
        {"\x1b[[E", false, 4, ExtendedKey(kScanF1 + 4)},
        {"\x1b[24~q", false, 5, kKeyF12},
        // Unknown sequences and Alt with a key: code 0, matching nothing.
        {"\x1b[99~", false, 5, ExtendedKey(0)},
        {"\x1b[Z", false, 3, ExtendedKey(0)},
        {"\x1bq", false, 2, ExtendedKey(0)},
        // A sequence cut short waits, unless nothing more is coming.
        {"\x1b[", false, 0, none},
        {"\x1b[2", false, 0, none},
        {"\x1b[2", true, 3, ExtendedKey(0)},
        {"\x1bO", false, 0, none},
        {"\x1bO", true, 2, ExtendedKey(0)},
        {"\x1b[1\x01", false, 3, ExtendedKey(0)},
        // Beyond ASCII: used up, no key (the window gives none either).
        {"\xc3\xa9x", false, 2, none},
        {"\xe2\x82", false, 0, none},
        {"\xe2\x82", true, 2, none},
    };
    for (const Case& c : cases) {
        std::string key = "stale";
        const size_t used = DecodeTerminalKey(c.bytes, c.settled, key);
        std::string shown;
        for (unsigned char ch : c.bytes) shown += ch < 32 || ch > 126 ? "\\x" + std::to_string(ch) : std::string(1, ch);
        EXPECT_EQ(used, c.used) << shown << (c.settled ? " settled" : "");
        EXPECT_EQ(key, c.key) << shown << (c.settled ? " settled" : "");
    }
    // Every code the terminal gives is one the key table ignores.
    for (const Case& c : cases) {
        if (c.key.size() != 2) continue;
        ResetScene();
        scene.zoom = 1.0f;
        EXPECT_TRUE(ApplyKey(c.key));
        EXPECT_EQ(scene.render_mode, 0);
        EXPECT_EQ(scene.spin_x, 0);
    }
}

// The nearest palette colour the slow way: every candidate, the first of
// the equally near.
uint8_t NearestByAll(uint32_t rgb) {
    const int levels[6] = {0, 95, 135, 175, 215, 255};
    const int r = rgb >> 16 & 0xff, g = rgb >> 8 & 0xff, b = rgb & 0xff;
    int best = -1, best_distance = 0;
    for (int i = 16; i < 256; ++i) {
        const int n = i - 16;
        const int cr = i < 232 ? levels[n / 36] : 8 + 10 * (i - 232);
        const int cg = i < 232 ? levels[n / 6 % 6] : cr;
        const int cb = i < 232 ? levels[n % 6] : cr;
        const int d = (r - cr) * (r - cr) + (g - cg) * (g - cg) + (b - cb) * (b - cb);
        if (best < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return static_cast<uint8_t>(best);
}

TEST(TerminalColours, NearestOfCubeAndGreyRamp) {
    struct Case {
        uint32_t rgb;
        int index;
    };
    const Case cases[] = {
        {0x000000, 16},  {0xFFFFFF, 231}, {0xFF0000, 196}, {0x00FF00, 46}, {0x0000FF, 21},
        {0x5F87AF, 67},  // exactly on the cube: 95, 135, 175
        // A component's cube boundaries (green and blue keep the ramp far).
        {0x2FFF00, 46},  {0x30FF00, 82},    // 47 | 48
        {0x73FF00, 82},  {0x74FF00, 118},   // 115 is halfway between 95 and 135: the darker
        {0x9BFF00, 118}, {0x9CFF00, 154},   // 155
        {0xC3FF00, 154}, {0xC4FF00, 190},   // 195
        {0xEBFF00, 190}, {0xECFF00, 226},   // 235
        {0x0073FF, 27},  {0x0000EB, 20},    {0x0000EC, 21},  // ties in green and blue too
        // The grey ramp, 8 + 10k, and its boundaries.
        {0x080808, 232}, {0xEEEEEE, 255}, {0x808080, 244}, {0x767676, 243},
        {0x0D0D0D, 232}, {0x0E0E0E, 233},   // 13 is halfway between 8 and 18: the darker
        {0x2F2F2F, 236},                    // 47: the ramp's 48, not the cube's 0
        {0x5D5D5D, 59},                     // 93: the cube's 95 is nearer than 88 or 98
        {0xFAFAFA, 231},                    // past the ramp's top (238): the cube's white
        {0x0A141E, 233},                    // not grey: the ramp by the mean
        {0xC86432, 167},
        // The cube against the ramp: the same distance, the cube (the lower index).
        {0x040404, 16},  {0x050505, 232},   {0x000606, 16},  {0x060303, 16},  {0x0C0000, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NearestColour256(c.rgb), c.index) << std::hex << c.rgb;
        EXPECT_EQ(NearestByAll(c.rgb), c.index) << std::hex << c.rgb;  // the table itself
    }
    // Every colour a DAC can give, and the boundaries between them.
    for (int r = 0; r < 64; ++r)
        for (int g = 0; g < 64; ++g)
            for (int b = 0; b < 64; ++b) {
                const uint32_t rgb = static_cast<uint32_t>(Dac6To8(r)) << 16 | Dac6To8(g) << 8 | Dac6To8(b);
                ASSERT_EQ(NearestColour256(rgb), NearestByAll(rgb)) << std::hex << rgb;
            }
    const int edges[] = {3, 4, 5, 12, 13, 14, 47, 48, 114, 115, 116, 154, 155, 156, 194, 195, 196,
                         234, 235, 236, 237, 238, 239, 243, 244, 246, 247, 250, 251, 254};
    for (int r : edges)
        for (int g : edges)
            for (int b : edges) {
                const uint32_t rgb = static_cast<uint32_t>(r) << 16 | g << 8 | b;
                ASSERT_EQ(NearestColour256(rgb), NearestByAll(rgb)) << std::hex << rgb;
            }
}

TEST(TerminalColours, PictureIn256ColoursIsTheNearestOfEachPixel) {
    const LoopFrame f = RunLoopFrame({"6", "Q", "w", "", ""});
    const TerminalLayout l = FitTerminal(100, 40, 800, 640);
    TerminalPicture picture;
    ResetTerminalPicture(picture, l);
    std::string out;
    DrawTerminalPicture(f.frame.data(), f.dac.data(), picture, out, true);
    EXPECT_EQ(out.find("38;2;"), std::string::npos);
    EXPECT_EQ(out.find("48;2;"), std::string::npos);
    Emulator term(100, 40);
    term.Feed(out);
    ASSERT_EQ(term.fault, "");
    for (int cy = 0; cy < l.rows; ++cy)
        for (int cx = 0; cx < l.columns; ++cx) {
            const Emulator::Cell& cell = term.At(l.left + cx, l.top + cy);
            ASSERT_TRUE(cell.drawn);
            const int x = (2 * cx + 1) * 320 / (2 * l.columns);
            const int upper = (4 * cy + 1) * 200 / (4 * l.rows), lower = (4 * cy + 3) * 200 / (4 * l.rows);
            ASSERT_EQ(cell.fg, kIndexed | NearestColour256(Colour(f, x, upper))) << cx << "," << cy;
            ASSERT_EQ(cell.bg, kIndexed | NearestColour256(Colour(f, x, lower))) << cx << "," << cy;
        }
    // The same frame again: nothing; in the other colours: every cell again.
    std::string again;
    DrawTerminalPicture(f.frame.data(), f.dac.data(), picture, again, true);
    EXPECT_EQ(again, "");
    std::string full;
    DrawTerminalPicture(f.frame.data(), f.dac.data(), picture, full, false);
    Emulator truecolour(100, 40);
    truecolour.Feed(full);
    ASSERT_EQ(truecolour.fault, "");
    for (int cy = 0; cy < l.rows; ++cy)
        for (int cx = 0; cx < l.columns; ++cx) {
            const Emulator::Cell& cell = truecolour.At(l.left + cx, l.top + cy);
            ASSERT_TRUE(cell.drawn && cell.fg < kIndexed && cell.bg < kIndexed) << cx << "," << cy;
        }
}

TEST(TerminalUpdate, OneSynchronizedUpdateWithTheMessageLine) {
    const LoopFrame a = RunLoopFrame({"5"});
    const LoopFrame b = RunLoopFrame({"5", "Q", "", ""});
    const std::string notice = TerminalNotice(NoWindowNotice(":77", nullptr), true);
    const std::string title = "Veltrix - torus";
    TerminalPicture picture;
    Emulator term(80, 24, true);

    struct Step {
        const LoopFrame* frame;
        int columns, rows;
        bool redraw;
        const std::string* message;
        bool message_changed;
        const std::string* title;
        bool sent;            // anything at all
        bool cleared;         // the screen cleared first
        bool message_written;
    };
    const std::string later = "veltrix-0001.png " + std::string(100, 'x');  // longer than the terminal
    const Step steps[] = {
        {&a, 80, 24, true, &notice, true, &title, true, true, true},      // the first: everything
        {&a, 80, 24, false, &notice, false, nullptr, false, false, false},  // nothing changed: nothing sent
        {&b, 80, 24, false, &notice, false, nullptr, true, false, false},   // the cells that changed
        {&b, 80, 24, false, &later, true, nullptr, true, false, true},      // a new message alone
        {&b, 80, 24, false, &later, false, &title, true, false, false},     // a new title alone
        {&b, 100, 30, false, &later, false, nullptr, true, true, true},     // resized: all again
        {&b, 100, 30, true, &later, false, nullptr, true, true, true},      // asked to: all again
    };
    for (size_t k = 0; k < std::size(steps); ++k) {
        const Step& s = steps[k];
        SCOPED_TRACE("step " + std::to_string(k));
        if (term.columns != s.columns) {  // resized: what it showed is gone, the title stays
            const std::string shown_title = term.title;
            term = Emulator(s.columns, s.rows, true);
            term.title = shown_title;
        }
        TerminalUpdate u;
        u.layout = FitTerminal(s.columns, s.rows);
        u.redraw = s.redraw;
        u.message = s.message;
        u.message_changed = s.message_changed;
        u.title = s.title;
        std::string out = "before";
        ComposeTerminalUpdate(s.frame->frame.data(), s.frame->dac.data(), u, picture, out);
        ASSERT_EQ(out.compare(0, 6, "before"), 0);  // appended
        out.erase(0, 6);
        if (!s.sent) {
            EXPECT_EQ(out, "");
            continue;
        }
        const int updates = term.updates;
        term.Feed(out);
        ASSERT_EQ(term.fault, "");
        EXPECT_EQ(term.updates, updates + 1);
        EXPECT_EQ(out.rfind("\x1b[?2026l"), out.size() - 8);
        EXPECT_EQ(out.find("\x1b[?2026h", 1), std::string::npos);
        EXPECT_EQ(out.find("\x1b[2J") != std::string::npos, s.cleared);
        EXPECT_EQ(out.find("\x1b[" + std::to_string(s.rows) + ";1H") != std::string::npos, s.message_written);
        EXPECT_EQ(term.Line(s.rows - 1), s.message->substr(0, s.columns - 1));
        EXPECT_EQ(term.title, title);
        // The picture is the frame, whatever came before.
        TerminalPicture fresh;
        ResetTerminalPicture(fresh, u.layout);
        std::string whole;
        DrawTerminalPicture(s.frame->frame.data(), s.frame->dac.data(), fresh, whole);
        Emulator expected(s.columns, s.rows);
        expected.Feed(whole);
        for (size_t i = 0; i < expected.cells.size(); ++i) {
            ASSERT_EQ(term.cells[i].drawn, expected.cells[i].drawn) << i;
            ASSERT_EQ(term.cells[i].fg, expected.cells[i].fg) << i;
            ASSERT_EQ(term.cells[i].bg, expected.cells[i].bg) << i;
        }
    }
    // In 256 colours the update is the 256-colour picture.
    TerminalUpdate u;
    u.layout = FitTerminal(80, 24);
    u.palette256 = true;
    u.message = &notice;
    std::string out;
    ComposeTerminalUpdate(b.frame.data(), b.dac.data(), u, picture, out);
    EXPECT_NE(out.find("\x1b[38;5;"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[38;2;"), std::string::npos);
}

TEST(TerminalUpdate, Notices) {
    struct Case {
        const char* display;
        const char* wayland;
        bool palette256;
        std::string line;
    };
    const Case cases[] = {
        {nullptr, nullptr, false, ""},
        {"", "", false, ""},
        {":77", nullptr, false, "no window: cannot open display :77"},
        {":77", "", false, "no window: cannot open display :77"},
        {"", "wayland-1", false, "no window: cannot open Wayland display wayland-1"},
        {"localhost:10.0", "wayland-0", false,
         "no window: cannot open display localhost:10.0 nor Wayland display wayland-0"},
        {nullptr, nullptr, true, "256 colours: set COLORTERM=truecolor for full colour"},
        {":77", nullptr, true, "no window: cannot open display :77; 256 colours: set COLORTERM=truecolor"},
    };
    for (const Case& c : cases) {
        const std::string line = TerminalNotice(NoWindowNotice(c.display, c.wayland), c.palette256);
        EXPECT_EQ(line, c.line);
        EXPECT_LE(line.size(), 79u);  // whole on an 80-column terminal
    }
    struct Colorterm {
        const char* value;
        bool truecolour;
    };
    const Colorterm colorterms[] = {
        {"truecolor", true}, {"24bit", true},      {"TrueColor", true}, {nullptr, false}, {"", false},
        {"256", false},      {"yes", false},       {"truecolor ", false}, {"24", false},  {"24bits", false},
    };
    for (const Colorterm& c : colorterms)
        EXPECT_EQ(ColortermSaysTrueColour(c.value), c.truecolour) << (c.value ? c.value : "(unset)");
}

TEST(TerminalReplies, AnswersToTheColourQuestion) {
    // What the question asks for is what a faithful answer gives back.
    const std::string query = kTerminalColourQuery;
    EXPECT_NE(query.find("48;2;1;2;3m"), std::string::npos);
    EXPECT_NE(query.find("\x1bP$qm\x1b\\"), std::string::npos);
    EXPECT_NE(query.find("\x1bP+q524742\x1b\\"), std::string::npos);
    EXPECT_EQ(query.substr(query.size() - 3), "\x1b[c");  // the last asked, the last answered

    using K = TerminalReply::Kind;
    struct Case {
        std::string bytes;
        bool settled;
        size_t used;
        K kind;
        bool truecolour;
    };
    const std::string st = "\x1b\\";
    const Case cases[] = {
        {"\x1bP1$r0;48;2;1;2;3m" + st, false, 20, K::kColour, true},
        {"\x1bP1$r48:2::1:2:3m" + st, false, 19, K::kColour, true},
        {"\x1bP1$r0;48:2:1:2:3m" + st + "q", false, 20, K::kColour, true},
        {"\x1bP1$r0;48;5;16m" + st, false, 17, K::kColour, false},   // a palette terminal's nearest
        {"\x1bP1$r0;48;2;1;2;4m" + st, false, 20, K::kColour, false},
        {"\x1bP1$r0;38;2;1;2;3m" + st, false, 20, K::kColour, false},  // not the background
        {"\x1bP0$r" + st, false, 7, K::kColour, false},                // not known
        {"\x1bP1+r524742=382F382F38" + st, false, 24, K::kColour, true},
        {"\x1bP1+r524742" + st, false, 13, K::kColour, true},
        {"\x1bP0+r524742" + st, false, 13, K::kColour, false},
        {"\x1b[?62;22c", false, 9, K::kAttributes, false},
        {"\x1b[?6cq", false, 5, K::kAttributes, false},
        // Still arriving: wait, unless nothing more is coming.
        {"\x1bP1$r0;48", false, 0, K::kPartial, false},
        {"\x1bP1$r0;48", true, 0, K::kNone, false},
        {"\x1bP1$r0m\x1b", false, 0, K::kPartial, false},
        {"\x1b[?62;2", false, 0, K::kPartial, false},
        {"\x1b[?62;2", true, 0, K::kNone, false},
        {"\x1b", false, 0, K::kPartial, false},
        {"\x1b", true, 0, K::kNone, false},
        // Keys, not answers.
        {"q", false, 0, K::kNone, false},
        {"\x1b[A", false, 0, K::kNone, false},
        {"\x1b[24~", false, 0, K::kNone, false},
        {"\x1bPq", false, 0, K::kNone, false},
        {"\x1bP1q", false, 0, K::kNone, false},
        {"\x1bP1$rq\x01", false, 0, K::kNone, false},
        {"\x1b[?62;22x", false, 0, K::kNone, false},
        {"\x1b[?c", false, 0, K::kNone, false},
        {"\x1bP1$r" + std::string(300, '0'), false, 0, K::kNone, false},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (unsigned char ch : c.bytes) shown += ch < 32 || ch > 126 ? "\\x" + std::to_string(ch) : std::string(1, ch);
        TerminalReply reply;
        reply.truecolour = true;
        EXPECT_EQ(DecodeTerminalReply(c.bytes, c.settled, reply), c.used) << shown;
        EXPECT_EQ(reply.kind, c.kind) << shown;
        EXPECT_EQ(reply.truecolour, c.truecolour) << shown;
    }
    // No key the viewer takes is an answer.
    for (std::string_view key : {"q", "+", "\r", "\x7f", "\x1b", "\x1b\x1b", "\x1b[A", "\x1bOA", "\x1b[1;5C",
                                   "\x1b[24~", "\x1b[[E", "\x1bOP", "\x1bq", "\x1bP", "\x1b[Z", "\xc3\xa9"}) {
        TerminalReply reply;
        EXPECT_EQ(DecodeTerminalReply(key, true, reply), 0u) << key.size();
        EXPECT_EQ(reply.kind, K::kNone) << key.size();
    }

    // Taken out from between keys; keys and answers still arriving stay.
    struct Pending {
        std::string before, after;
        bool attributes, truecolour;
    };
    const Pending pendings[] = {
        {"k\x1bP1$r0;48;2;1;2;3m" + st + "6\x1b[24~\x1bP1+r524742" + st + "\x1b[?62;22c\x1b[A", "k6\x1b[24~\x1b[A",
         true, true},
        {"\x1bP1$r0;48;5;16m" + st + "\x1bP0+r524742" + st + "\x1b[?64;1c", "", true, false},
        {"\x1b\x1b[?6c", "\x1b", true, false},                  // Esc, then the answer
        {"q\x1bP1$r0;48;2;1;2;3m" + st + "\x1b[?6", "q\x1b[?6", false, true},  // the last still coming
        {"q\x1b[2", "q\x1b[2", false, false},                   // a key still coming
        {"\x1b[?62;22x5", "\x1b[?62;22x5", false, false},       // not an answer
    };
    for (const Pending& c : pendings) {
        std::string pending = c.before;
        TerminalReplies seen;
        TakeTerminalReplies(pending, seen);
        EXPECT_EQ(pending, c.after);
        EXPECT_EQ(seen.attributes, c.attributes);
        EXPECT_EQ(seen.truecolour, c.truecolour);
    }
}

}  // namespace
}  // namespace vx
