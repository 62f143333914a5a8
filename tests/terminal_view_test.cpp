// The terminal view's pure parts: where the picture goes in a terminal, the
// half-block cells of a frame from the loop checked against the frame
// through the DAC (read back by a small terminal emulator), the diff of one
// frame against the last, and the keys a terminal sends.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/dac.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/terminal_view.h"
#include "shell/interactive_loop.h"
#include "shell/state/scene_state.h"
#include "shell/startup_dialogue.h"
#include "tests/support/test_support.h"
#include "platform/png_output.h"

namespace vx {
namespace {

const std::string kEsc(1, '\x1b');

// A terminal that knows only what the view may send: cursor moves, the
// 24-bit colours, the colour reset and the upper half block. Anything else
// is a fault.
struct Emulator {
    struct Cell {
        bool drawn = false;
        uint32_t fg = 0, bg = 0;
    };
    int columns, rows;
    std::vector<Cell> cells;
    std::string fault;

    Emulator(int c, int r) : columns(c), rows(r), cells(static_cast<size_t>(c) * r) {}
    Cell& At(int column, int row) { return cells[static_cast<size_t>(row) * columns + column]; }

    void Feed(const std::string& out) {
        int row = 0, column = 0;
        long fg = -1, bg = -1;  // not set
        for (size_t i = 0; i < out.size() && fault.empty();) {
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
            } else {
                fault = "unknown sequence " + out.substr(i + 1, end - i);
            }
            i = end + 1;
        }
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

}  // namespace
}  // namespace vx
