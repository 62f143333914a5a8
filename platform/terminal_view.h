// The picture in a text terminal, for when no window can be opened: one
// cell shows one picture column and two picture rows as an upper half block
// (U+2580) in 24-bit colour, foreground above, background below. And the
// keys as a terminal in raw mode sends them.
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

// What the terminal shows: per picture cell, the 24-bit colours of its
// upper and lower pixel (upper << 24 | lower), or kCellUnknown.
struct TerminalPicture {
    TerminalLayout layout;
    std::vector<uint64_t> cells;
};
constexpr uint64_t kCellUnknown = ~uint64_t{0};

// Every cell unknown, so the next draw writes them all.
void ResetTerminalPicture(TerminalPicture& picture, const TerminalLayout& layout);

// Appends to `out` the cursor moves, colours and half blocks that bring the
// cells that differ to the frame seen through the DAC (768 bytes, 6-bit),
// each half cell taking the pixel nearest its centre; nothing for a frame
// that changes no cell. Records the new cells.
void DrawTerminalPicture(const uint8_t* frame, const uint8_t* dac, TerminalPicture& picture, std::string& out);

// The first key of `bytes` as read from the terminal: a character, or the
// two-character code of a function or cursor key for its escape sequence
// (sequences it does not know give code 0). A lone Esc cannot be told from
// the start of a sequence until the sender has paused: until `settled`, a
// sequence that may go on gives 0 bytes used. Returns the bytes used; `key`
// is empty when they make no key (characters beyond ASCII).
size_t DecodeTerminalKey(std::string_view bytes, bool settled, std::string& key);

}  // namespace vx
