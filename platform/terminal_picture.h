// The picture in a text terminal, for when no window can be opened: one
// cell shows one picture column and two picture rows as an upper half block
// (U+2580) in 24-bit colour (or the nearest of the 256-colour palette),
// foreground above, background below; and the line under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// The line under the picture when the view opens instead of a window: why
// no window opened ("no window: cannot open display :77", from DISPLAY and
// WAYLAND_DISPLAY; empty when neither names one), then, when the terminal
// did not say it has 24-bit colour, how to get it.
std::string NoWindowNotice(const char* display, const char* wayland_display);
std::string TerminalNotice(const std::string& no_window, bool palette256_found);

}  // namespace vx
