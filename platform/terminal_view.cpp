/*
 * Turns a 320x200 frame of palette indices into terminal escape sequences, and bytes from the
 * terminal into keys and answers; it reads and writes strings and leaves the input and output to
 * its caller. For output, the layout is fitted to the terminal, compared with the one last drawn,
 * and cells that differ from the remembered picture are sent. For input, the decoders look at the
 * front of the buffer and return how many bytes they used. Answers must be tried before keys,
 * since both start with Esc. `settled` tells a decoder to stop waiting for the rest of a sequence.
 */
#include "platform/terminal_view.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/frame_present.h"
#include "platform/keyboard.h"

namespace vx {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
// Wider than a 32-bit colour, so it differs from each colour the pen is compared with.
constexpr uint64_t kNoColour = ~uint64_t{0};

void AppendNumber(std::string& out, unsigned v) {
    // The digits come out lowest first and are then copied backwards. The do loop makes 0 give one
    // digit.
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
    // The levels are 0, 95, 135, 175, 215 and 255. Between 0 and 95 the middle is 47.5, so 47 goes
    // down and 48 up; above that, 155 gives step 2 (135) and 156 gives step 3 (175).
    if (c <= 47) return 0;
    if (c <= 115) return 1;
    return (c - 116) / 40 + 2;
}

int CubeLevel(int step) { return step == 0 ? 0 : 55 + 40 * step; }

int Square(int v) { return v * v; }

// Whether `s` is the decimal number n, nothing else.
bool IsNumber(std::string_view s, int n) {
    // Three digits at most keep the sum small; leading zeros are accepted, so "002" is 2.
    if (s.empty() || s.size() > 3) return false;
    int v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    return v == n;
}

std::vector<std::string_view> Split(std::string_view s, char by) {
    std::vector<std::string_view> parts;
    // Empty parts are kept, as "48:2::1:2:3" needs: it gives six parts, the third empty. The parts
    // are views into the caller's text and must not outlive it.
    for (;;) {
        const size_t at = s.find(by);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

// The SGR a terminal reports (DECRQSS) holds the background 1, 2, 3 as
// given: 48;2;1;2;3, or with colons 48:2:1:2:3 or 48:2::1:2:3 (an empty or
// numbered colour space). A terminal without 24-bit colour reports the
// nearest of its palette instead (48;5;16).
bool KeepsBackground123(std::string_view sgr) {
    const std::vector<std::string_view> attributes = Split(sgr, ';');
    for (size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i].find(':') != std::string_view::npos) {
            const std::vector<std::string_view> p = Split(attributes[i], ':');
            const size_t n = p.size();
            // The components are counted from the end, so the optional colour space in the third
            // place does not shift them.
            if (n >= 5 && n <= 6 && IsNumber(p[0], 48) && IsNumber(p[1], 2) && IsNumber(p[n - 3], 1) &&
                IsNumber(p[n - 2], 2) && IsNumber(p[n - 1], 3))
                return true;
        } else if (IsNumber(attributes[i], 48) && i + 4 < attributes.size() && IsNumber(attributes[i + 1], 2) &&
                   IsNumber(attributes[i + 2], 1) && IsNumber(attributes[i + 3], 2) && IsNumber(attributes[i + 4], 3)) {
            return true;
        }
    }
    return false;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The scan code of a CSI sequence: its first parameter and its final byte.
unsigned char CsiScanCode(int param, char final) {
    // A letter decides the key by itself, so a modifier changes nothing: Esc [ 1 ; 5 A is still
    // Up. The parameter counts with a final '~'. An unknown sequence gives 0.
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
    // The numbering skips 16, hence a second run: 17 is F6, five after F1.
    case 17: case 18: case 19: case 20: case 21: return static_cast<unsigned char>(kScanF1 + 5 + (param - 17));
    case 23: return kScanF11;
    case 24: return kScanF12;
    default: return 0;
    }
}

}  // namespace

TerminalLayout FitTerminal(int columns, int rows, int pixel_width, int pixel_height) {
    // A size that could not be found arrives as zeros and is taken as 80 by 24.
    if (columns < 1 || rows < 1) {
        columns = 80;
        rows = 24;
    }
    TerminalLayout l;
    l.term_columns = columns;
    l.term_rows = rows;
    // The last row is kept for the message line, unless it is the only one.
    const int usable = rows > 1 ? rows - 1 : rows;
    // Height over width of one character cell; 2 stands in when the terminal gives no pixel size.
    double aspect = 2.0;
    if (pixel_width > 0 && pixel_height > 0)
        aspect = std::clamp((static_cast<double>(pixel_height) / rows) / (static_cast<double>(pixel_width) / columns),
                            1.0, 4.0);
    // Width over height of the picture in cells, for a 4:3 picture.
    const double cells_ratio = 4.0 * aspect / 3.0;
    // Full height first, then full width if that is too wide. 80 by 24 cells of aspect 2 leave 23
    // usable rows and a ratio of 2.67, so 61 columns with 9 free on the left. With 40 columns the
    // picture becomes 40 by 15, starting 4 rows down.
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
    // A cell is sent when its new value differs from the one stored here, so kCellUnknown must lie
    // outside the 48 bits that a pair of colours fills.
    picture.cells.assign(static_cast<size_t>(layout.columns) * static_cast<size_t>(layout.rows), kCellUnknown);
}

void DrawTerminalPicture(const uint8_t* frame, const uint8_t* dac, TerminalPicture& picture, std::string& out,
                         bool palette256) {
    const TerminalLayout& l = picture.layout;
    // Cells remembered in one colour mode mean nothing in the other, where the same number is a
    // palette index instead of an RGB value, so a change of mode forgets them all.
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
        // Each cell shows two pixels, one above the other, sampled at a quarter and three quarters
        // of its height. With 23 rows the first cell takes frame rows 2 and 6, and the last cell's
        // lower sample is row 198, still inside the frame.
        const int upper = ((4 * cy + 1) * kHeight) / (4 * l.rows);
        const int lower = ((4 * cy + 3) * kHeight) / (4 * l.rows);
        const uint8_t* upper_row = frame + upper * kWidth;
        const uint8_t* lower_row = frame + lower * kWidth;
        uint64_t* cells = picture.cells.data() + static_cast<size_t>(cy) * static_cast<size_t>(l.columns);
        for (int cx = 0; cx < l.columns; ++cx) {
            // The middle of the cell's column: with 61 columns, x runs from 2 to 317.
            const int x = ((2 * cx + 1) * kWidth) / (2 * l.columns);
            const uint32_t fg = colour[upper_row[x]], bg = colour[lower_row[x]];
            // Upper colour in bits 24 to 47, lower in bits 0 to 23.
            const uint64_t cell = static_cast<uint64_t>(fg) << 24 | bg;
            if (cells[cx] == cell) continue;
            cells[cx] = cell;
            const int row = l.top + cy, column = l.left + cx;
            // A cell right after the last one drawn needs no cursor move, as printing advanced the
            // cursor. Terminal positions count from 1.
            if (row != cursor_row || column != cursor_column) {
                out += "\x1b[";
                AppendNumber(out, static_cast<unsigned>(row + 1));
                out.push_back(';');
                AppendNumber(out, static_cast<unsigned>(column + 1));
                out.push_back('H');
            }
            if (fg != pen_fg) AppendColour(out, 38, fg, palette256);
            if (bg != pen_bg) AppendColour(out, 48, bg, palette256);
            // The upper half block, U+2580, in UTF-8: the foreground colours the top half and the
            // background the bottom half.
            out += "\xe2\x96\x80";
            pen_fg = fg;
            pen_bg = bg;
            cursor_row = row;
            cursor_column = column + 1;
            drew = true;
        }
    }
    // Leaves the terminal's pen at its default, so the last cell's colours do not spill into text
    // written later.
    if (drew) out += "\x1b[0m";
}

uint8_t NearestColour256(uint32_t rgb) {
    const int c[3] = {static_cast<int>(rgb >> 16 & 0xff), static_cast<int>(rgb >> 8 & 0xff),
                      static_cast<int>(rgb & 0xff)};
    // The cube: each component to its nearest level on its own, as the
    // distance is a sum over the components.
    int cube = 16, cube_distance = 0;
    // Cube indices are 16 + 36 * red + 6 * green + blue, with steps 0 to 5.
    for (int i = 0; i < 3; ++i) {
        const int step = CubeStep(c[i]);
        cube += step * (i == 0 ? 36 : i == 1 ? 6 : 1);
        cube_distance += Square(c[i] - CubeLevel(step));
    }
    // The ramp: the grey g nearest the mean, as the distance is
    // 3 (g - mean)^2 + a constant; |30k + 24 - sum| decides, halfway down.
    const int sum = c[0] + c[1] + c[2];
    // The greys are 8, 18 and so on up to 238, with component sums 24, 54 and up. A sum of 39 lies
    // halfway and gives k = 0, while 40 gives k = 1.
    const int k = std::clamp((sum - 24 + 14) / 30, 0, 23);
    const int g = 8 + 10 * k;
    const int grey_distance = Square(c[0] - g) + Square(c[1] - g) + Square(c[2] - g);
    // On equal distances the cube wins. For 128, 128, 128 the cube offers 135 at distance 147, but
    // the ramp has exactly 128 at k = 12, so the result is 244.
    return static_cast<uint8_t>(grey_distance < cube_distance ? 232 + k : cube);
}

void ComposeTerminalUpdate(const uint8_t* frame, const uint8_t* dac, const TerminalUpdate& u, TerminalPicture& picture,
                           std::string& out) {
    // Two marks: `begin` lies before the opening sequence, so that it can be taken back, and
    // `start` after it, to tell whether anything followed.
    const size_t begin = out.size();
    // Starts a synchronised update: a terminal that knows this mode holds the display until the
    // closing sequence, so no half-drawn frame is seen.
    out += "\x1b[?2026h";
    const size_t start = out.size();
    const TerminalLayout& l = u.layout;
    const TerminalLayout& old = picture.layout;
    bool message = u.message_changed;
    if (u.redraw || l.term_columns != old.term_columns || l.term_rows != old.term_rows || l.columns != old.columns ||
        l.rows != old.rows || l.left != old.left || l.top != old.top || picture.cells.empty()) {
        // The colours are reset before the erase, because many terminals fill the cleared screen
        // with the current background. The erase also takes the message line away, so that is
        // written again.
        out += "\x1b[0m\x1b[2J";
        ResetTerminalPicture(picture, l);
        message = true;
    }
    DrawTerminalPicture(frame, dac, picture, out, u.palette256);
    if (message && u.message) {
        out += "\x1b[";
        AppendNumber(out, static_cast<unsigned>(l.term_rows));
        out += ";1H\x1b[0m\x1b[2K";
        // The text is cut one short of the width: 80 columns allow 79 bytes.
        out.append(*u.message, 0, static_cast<size_t>(l.term_columns > 1 ? l.term_columns - 1 : 0));
    }
    // The title sequence ends with BEL, so the title itself must hold no control characters;
    // SetTitle strips them.
    if (u.title) out += "\x1b]0;" + *u.title + "\x07";
    if (out.size() == start) {
        out.resize(begin);  // nothing changed
        return;
    }
    out += "\x1b[?2026l";
}

bool ColortermSaysTrueColour(const char* colorterm) {
    if (!colorterm) return false;
    const std::string_view v = colorterm;
    // The whole value must match, in either case: "TrueColor" counts, "truecolor2" does not.
    return (v.size() == 9 && StartsWithNoCase(v, "truecolor")) || (v.size() == 5 && StartsWithNoCase(v, "24bit"));
}

// There are three outcomes: a count above 0 is a whole answer to remove; 0 with kPartial means the
// bytes may yet become one; 0 without it means they are not an answer and belong to the key
// decoder. Once settled, an unfinished answer falls into the last case.
size_t DecodeTerminalReply(std::string_view in, bool settled, TerminalReply& reply) {
    reply = TerminalReply();
    constexpr size_t kLongest = 256;  // longer than any answer: then it is keys
    const auto partial = [&]() -> size_t {
        if (!settled) reply.kind = TerminalReply::kPartial;
        return 0;
    };
    if (in.empty() || in[0] != '\x1b') return 0;
    if (in.size() == 1) return partial();
    if (in[1] == 'P') {
        // ESC P, then 0 (not known) or 1, then $ (DECRQSS) or + (XTGETTCAP), then r.
        if (in.size() > 2 && in[2] != '0' && in[2] != '1') return 0;
        if (in.size() > 3 && in[3] != '$' && in[3] != '+') return 0;
        if (in.size() > 4 && in[4] != 'r') return 0;
        if (in.size() < 5) return partial();
        const size_t end = in.find("\x1b\\", 5);
        if (end == std::string_view::npos || end > kLongest) {
            if (in.size() > kLongest) return 0;
            // Until its end, an answer holds only printable bytes.
            for (size_t i = 5; i < in.size(); ++i) {
                const unsigned char b = static_cast<unsigned char>(in[i]);
                // An Esc in last place may be the first half of the closing Esc \, so it is
                // allowed there and nowhere else.
                if ((b < 0x20 || b > 0x7e) && !(b == 0x1b && i + 1 == in.size())) return 0;
            }
            return partial();
        }
        const std::string_view body = in.substr(5, end - 5);
        reply.kind = TerminalReply::kColour;
        if (in[2] == '1' && in[3] == '$')
            reply.truecolour = !body.empty() && body.back() == 'm' && KeepsBackground123(body.substr(0, body.size() - 1));
        else if (in[2] == '1')
            reply.truecolour = StartsWithNoCase(body, "524742");  // "RGB", in hex
        return end + 2;
    }
    if (in[1] == '[') {
        if (in.size() == 2) return partial();
        // The question mark separates the answer from keys such as Esc [ A.
        if (in[2] != '?') return 0;
        for (size_t i = 3; i < in.size() && i < kLongest; ++i) {
            const char b = in[i];
            // At least one byte must stand between '?' and 'c'. Esc [ ? 6 2 ; 4 c is accepted and
            // uses 8 bytes.
            if (b == 'c' && i > 3) {
                reply.kind = TerminalReply::kAttributes;
                return i + 1;
            }
            if (!((b >= '0' && b <= '9') || b == ';')) return 0;
        }
        return in.size() < kLongest ? partial() : 0;
    }
    return 0;
}

// Walks the buffer, cutting out answers and stepping over whole keys, which stay in order for the
// viewer. "a", Esc [ ? 6 2 c, "b" leaves "ab" with `attributes` set. `seen` only gains flags, so
// repeated calls on a growing buffer add up; each starts again from the front.
void TakeTerminalReplies(std::string& pending, TerminalReplies& seen) {
    size_t at = 0;
    while (at < pending.size()) {
        const std::string_view rest = std::string_view(pending).substr(at);
        TerminalReply reply;
        const size_t used = DecodeTerminalReply(rest, false, reply);
        if (used > 0) {
            if (reply.kind == TerminalReply::kAttributes) seen.attributes = true;
            if (reply.truecolour) seen.truecolour = true;
            // The erase invalidates `rest`, so the loop must go round to take a new view; `at`
            // already points at what followed the answer.
            pending.erase(at, used);
            continue;
        }
        // This must come before the key decoder, which would take the start of an unfinished
        // answer for Alt with a character.
        if (reply.kind == TerminalReply::kPartial) return;
        std::string key;
        const size_t key_bytes = DecodeTerminalKey(rest, false, key);
        if (key_bytes == 0) return;  // a key still arriving
        at += key_bytes;
    }
}

std::string NoWindowNotice(const char* display, const char* wayland_display) {
    // A variable that is set but empty counts as not set.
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
    return no_window + "; 256 colours: set COLORTERM=truecolor";
}

// Takes one key from the front. A result of 0 means that more bytes are needed, or that there are
// none; a count with an empty key means bytes to drop. Sequences that name no known key still
// yield ExtendedKey(0), so they are consumed whole instead of leaking out as typed characters.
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
        // The second Esc stays in the buffer, where it may begin a sequence of its own.
        key.assign(1, '\x1b');
        return 1;
    }
    if (in[1] == 'O') {  // SS3: F1 to F4 and the cursor keys of some terminals
        if (in.size() < 3) {
            if (!settled) return 0;
            key = ExtendedKey(0);
            return 2;
        }
        // Parameter 0 matches no numbered key, so just the letter counts here.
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
            // Esc [ 3 ~ arrives here with parameter 3, gives Delete and uses 4 bytes.
            key = ExtendedKey(CsiScanCode(param, static_cast<char>(b)));
            return i + 1;
        }
        if (b < 0x20 || b > 0x3f) {  // not part of a sequence: it ends here
            key = ExtendedKey(0);
            // The offending byte is not counted, so it starts the next key. At least Esc and [ are
            // consumed, so the caller moves on.
            return i;
        }
        // Digits after the first ';' are modifiers and are ignored. The limit stops a long run of
        // digits from overflowing: the parameter ends at 9999 at most.
        if (b == ';') first_param = false;
        else if (first_param && b >= '0' && b <= '9' && param < 1000) param = param * 10 + (b - '0');
    }
    // No final byte came. Until settled the sequence is left in place; after that everything
    // present is dropped as one unknown key.
    if (!settled) return 0;
    key = ExtendedKey(0);
    return in.size();
}

}  // namespace vx
