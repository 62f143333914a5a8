// The picture in a text terminal, for when no window can be opened: one
// cell shows one picture column and two picture rows as an upper half block
// (U+2580) in 24-bit colour (or the nearest of the 256-colour palette),
// foreground above, background below. And the keys as a terminal in raw
// mode sends them, and its answers to the question of its colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The picture's place in a terminal: as large as fits above the last row
// (kept for messages), in the 4:3 shape of the screen, centred.
struct TerminalLayout {
    int term_columns = 0, term_rows = 0;  // the terminal
    int columns = 0, rows = 0;            // cells of the picture
    int left = 0, top = 0;                // its first cell, counted from 0
};

// A cell's height over its width comes from the terminal's size in pixels
// when it gives one (0: not known), else it is taken as 2.
TerminalLayout FitTerminal(int columns, int rows, int pixel_width = 0, int pixel_height = 0);

// What the terminal shows: per picture cell, the 24-bit colours (or the
// 256-colour indices) of its upper and lower pixel (upper << 24 | lower),
// or kCellUnknown.
struct TerminalPicture {
    TerminalLayout layout;
    std::vector<uint64_t> cells;
    bool palette256 = false;  // what the cells hold
};
constexpr uint64_t kCellUnknown = ~uint64_t{0};

// Every cell unknown, so the next draw writes them all.
void ResetTerminalPicture(TerminalPicture& picture, const TerminalLayout& layout);

// Appends to `out` the cursor moves, colours and half blocks that bring the
// cells that differ to the frame seen through the DAC (768 bytes, 6-bit),
// each half cell taking the pixel nearest its centre; nothing for a frame
// that changes no cell. Records the new cells. With palette256 the colours
// are sent as NearestColour256 indices (38;5;N and 48;5;N), else as 24-bit
// (38;2;R;G;B and 48;2;R;G;B); a change between the two redraws every cell.
void DrawTerminalPicture(const uint8_t* frame, const uint8_t* dac, TerminalPicture& picture, std::string& out,
                         bool palette256 = false);

// The nearest colour (squared RGB distance) of the 256-colour palette's
// 6 x 6 x 6 cube (16..231, levels 0, 95, 135, 175, 215, 255) and grey ramp
// (232..255, 8 + 10k) to a 24-bit colour; of equally near ones the lowest
// index (so the cube wins a tie with the ramp, and the darker level a tie
// within either). Indices 0..15 are never used: terminals theme them.
uint8_t NearestColour256(uint32_t rgb);

// One update of the terminal: the frame, and the line under the picture
// and the title when they are to be written.
struct TerminalUpdate {
    TerminalLayout layout;                 // the terminal now
    bool redraw = false;                   // clear and draw everything
    bool palette256 = false;
    const std::string* message = nullptr;  // the line under the picture
    bool message_changed = false;          // write it even when nothing is redrawn
    const std::string* title = nullptr;    // a new title, or nullptr
};

// Appends the update as one synchronized update (CSI ? 2026 h before, CSI ?
// 2026 l after: the terminal shows it whole, never half drawn; terminals
// that do not know the mode ignore it). A new layout redraws everything,
// the message line included (cut to one cell less than the width, so that
// it cannot scroll). Nothing at all when nothing changes.
void ComposeTerminalUpdate(const uint8_t* frame, const uint8_t* dac, const TerminalUpdate& update,
                           TerminalPicture& picture, std::string& out);

// COLORTERM says the terminal has 24-bit colour ("truecolor" or "24bit").
bool ColortermSaysTrueColour(const char* colorterm);

// The question whether the terminal keeps 24-bit colour: a background of
// 1, 2, 3 then what the background now is (DECRQSS SGR), whether it has the
// RGB capability (XTGETTCAP), the colours reset, then its attributes (DA1),
// which nearly every terminal answers, so the wait for the answers ends.
inline constexpr char kTerminalColourQuery[] =
    "\x1b[0;48;2;1;2;3m\x1bP$qm\x1b\\\x1bP+q524742\x1b\\\x1b[0m\x1b[c";

// An answer to that question at the start of `bytes`: the DECRQSS or
// XTGETTCAP reply (ESC P 0|1 $|+ r ... ST, ST being ESC and a backslash)
// or the attributes (ESC [ ? ... c).
struct TerminalReply {
    enum Kind { kNone, kPartial, kColour, kAttributes } kind = kNone;
    bool truecolour = false;  // kColour: the colour was kept, or RGB is known
};

// Returns the bytes of the answer (kColour, kAttributes), or 0: kNone when
// `bytes` do not start with one (they are keys), kPartial when they may be
// one still arriving (never once `settled`).
size_t DecodeTerminalReply(std::string_view bytes, bool settled, TerminalReply& reply);

// Takes the complete answers out of `pending`, wherever they stand between
// keys, leaving the keys; notes what they said.
struct TerminalReplies {
    bool attributes = false;  // the last answer has come
    bool truecolour = false;
};
void TakeTerminalReplies(std::string& pending, TerminalReplies& seen);

// The line under the picture when the view opens instead of a window: why
// no window opened ("no window: cannot open display :77", from DISPLAY and
// WAYLAND_DISPLAY; empty when neither names one), then, when the terminal
// did not say it has 24-bit colour, how to get it.
std::string NoWindowNotice(const char* display, const char* wayland_display);
std::string TerminalNotice(const std::string& no_window, bool palette256_found);

// The first key of `bytes` as read from the terminal: a character, or the
// two-character code of a function or cursor key for its escape sequence
// (sequences it does not know give code 0). A lone Esc cannot be told from
// the start of a sequence until the sender has paused: until `settled`, a
// sequence that may go on gives 0 bytes used. Returns the bytes used; `key`
// is empty when they make no key (characters beyond ASCII).
size_t DecodeTerminalKey(std::string_view bytes, bool settled, std::string& key);

}  // namespace vx
