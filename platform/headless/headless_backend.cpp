// The null driver: console, keyboard, video and timer with no terminal and
// no display, scripted and captured for tests and tools.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/scene_state.h"
#include "platform/console.h"
#include "platform/dac.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/timer.h"
#include "platform/video.h"

namespace vx {
namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;

// All that the backend remembers, in one object: the scripted input waits in queues taken from the
// front, and what the program shows is gathered for the tests to read. The default values here are
// also the state after a Reset.
struct Headless {
    std::deque<std::string> lines;
    std::deque<std::string> keys;
    std::string transcript;
    std::vector<headless::CursorMove> moves;
    // Plain characters with no end mark, so a row must be read with its length.
    char text[kRows][kColumns];
    int row = 0, column = 0;  // 0-based cursor
    std::vector<uint8_t> screen;
    std::vector<std::string> captions;
    int frames = 0;
    int paced = 0;  // PaceFrame calls with a pace
    std::deque<PointerTurn> turns;  // one for each VideoTakePointerTurn
    std::deque<std::string> drops;
    bool help_shown = false;
    std::vector<std::string> messages;
    bool prefer_terminal = false;
    bool graphics = false;
    bool no_display = false;
    bool quiet = false;
    float clock = 0.0f, step = 0.0f;

    // The text array has no initial value of its own; this fills it with blanks.
    Headless() { ClearText(); }
    void ClearText() {
        std::memset(text, ' ', sizeof text);
        row = column = 0;
    }
    void Scroll() {
        // Moves rows 2 to 25 up by one, dropping the top row; memmove because the two ranges
        // overlap.
        std::memmove(text[0], text[1], (kRows - 1) * kColumns);
        std::memset(text[kRows - 1], ' ', kColumns);
        row = kRows - 1;
    }
    void NewLine() {
        column = 0;
        // From the last row the index becomes 25, one too far; Scroll sets it back to 24.
        if (++row >= kRows) Scroll();
    }
    void Put(const std::string& s) {
        // Quiet output reaches neither the transcript nor the text screen, and the cursor stays
        // put.
        if (quiet) return;
        transcript += s;
        for (char ch : s) {
            if (ch == '\n') { NewLine(); continue; }
            // The wrap waits for the next character: 80 characters leave column at 80, and a "\n"
            // after them moves down one row, not two. The transcript shows no such wrap.
            if (column >= kColumns) NewLine();
            text[row][column++] = ch;
        }
    }
};

// Made at the first use, so it is ready even if another file's static initialiser calls in.
Headless& H() {
    static Headless h;
    return h;
}

}  // namespace

void ConsoleClear() {
    H().ClearText();
    // The screen is blanked even when quiet; only the mark in the transcript is left out.
    if (!H().quiet) H().transcript += "<clear>";
}
void ConsolePrintLine(const std::string& s) { H().Put(s + "\n"); }
void ConsolePrint(const std::string& s) { H().Put(s); }
void ConsoleSetCursor(int row, int column) {
    Headless& h = H();
    // Recorded as asked, before clamping, so a test sees the program's own numbers: row 30 is kept
    // as 30 while the cursor goes to index 24.
    h.moves.push_back({row, column});
    h.row = std::clamp(row, 1, kRows) - 1;
    h.column = std::clamp(column, 1, kColumns) - 1;
}
bool ConsoleReadLine(std::string& line) {
    Headless& h = H();
    // The end of the script reads as the end of input, and line keeps what it had.
    if (h.lines.empty()) return false;
    line = h.lines.front();
    h.lines.pop_front();
    h.Put(line + "\n");  // the terminal echoes the answer and its Enter
    return true;
}

std::string KeyboardPoll() {
    Headless& h = H();
    // An empty string means no key. A function key starts with a zero byte but has two characters,
    // so it is not taken for empty.
    if (h.keys.empty()) return "";
    std::string k = h.keys.front();
    h.keys.pop_front();
    return k;
}
std::string KeyboardWait() {
    // A script that runs out of keys stands for Esc, so a loop always ends.
    std::string k = KeyboardPoll();
    return k.empty() ? std::string(1, '\x1b') : k;
}

bool VideoSetGraphicsMode() {
    // A refusal leaves the graphics flag as it was.
    if (H().no_display) return false;
    H().graphics = true;
    return true;
}
void VideoSetTextMode() { H().graphics = false; }
void VideoShowFrame(const uint8_t* bytes) {
    // A copy of as many bytes as scene.frame says, so the caller may reuse its buffer.
    H().screen.assign(bytes, bytes + scene.frame.bytes);
    ++H().frames;
}
bool VideoQuitRequested() { return false; }
int VideoPictureWidth() { return H().graphics ? 320 : 0; }
const uint8_t* VideoScreen() {
    static std::vector<uint8_t> blank;
    // Before the first frame, or when the frame size has changed since the last one, a black frame
    // of the present size is given instead, so a caller can always read scene.frame.bytes bytes.
    if (H().screen.size() != static_cast<size_t>(scene.frame.bytes)) {
        blank.assign(static_cast<size_t>(scene.frame.bytes), 0);
        return blank.data();
    }
    return H().screen.data();
}
void VideoSetCaption(const std::string& caption) { H().captions.push_back(caption); }
void VideoPreferTerminal() { H().prefer_terminal = true; }
void VideoSetTerminalColours(TerminalColours) {}  // no terminal view here

float TimerSeconds() {
    Headless& h = H();
    // Gives the time before stepping: after SetClock(10, 0.5) the readings are 10, 10.5 and 11.
    // With a step of 0 the clock stands still.
    const float now = h.clock;
    h.clock = static_cast<float>(h.clock + h.step);
    return now;
}

PointerTurn VideoTakePointerTurn() {
    if (H().turns.empty()) return {};
    const PointerTurn t = H().turns.front();
    H().turns.pop_front();
    return t;
}
std::string VideoTakeDroppedFile() {
    if (H().drops.empty()) return "";
    std::string path = H().drops.front();
    H().drops.pop_front();
    return path;
}
void VideoShowHelp(bool shown) { H().help_shown = shown; }
void VideoShowMessage(const std::string& text) { H().messages.push_back(text); }

// No waiting: the headless clock is the tests' own.
void PaceFrame(int fps) {
    if (fps > 0) ++H().paced;
}

namespace headless {

void Reset() {
    // Assigns over the same object, so references given out before, as by Transcript(), stay valid
    // and now show empty contents. Quiet and no-display are switched off too.
    H() = Headless();
    DacReset();
}
// Replaces the lines still waiting, where PushKey and the other pushes add to their queues.
void SetInputLines(const std::vector<std::string>& lines) { H().lines.assign(lines.begin(), lines.end()); }
void PushKey(const std::string& key) { H().keys.push_back(key); }
void SetClock(float start, float step) {
    H().clock = start;
    H().step = step;
}
void SetQuiet(bool quiet) { H().quiet = quiet; }
const std::string& Transcript() { return H().transcript; }
std::string ScreenRow(int row) {
    if (row < 1 || row > kRows) return "";
    std::string s(H().text[row - 1], kColumns);
    // In a blank row nothing is found and npos + 1 wraps to 0, so the whole row is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}
const std::vector<CursorMove>& CursorMoves() { return H().moves; }
const std::vector<uint8_t>& Screen() { return H().screen; }
int FramesShown() { return H().frames; }
int FramesPaced() { return H().paced; }
void PushPointerTurn(int across, int down) { H().turns.push_back({across, down}); }
void PushDroppedFile(const std::string& path) { H().drops.push_back(path); }
bool HelpShown() { return H().help_shown; }
const std::vector<std::string>& Messages() { return H().messages; }
bool GraphicsMode() { return H().graphics; }
const std::vector<std::string>& Captions() { return H().captions; }
bool TerminalPreferred() { return H().prefer_terminal; }
void SetNoDisplay(bool no_display) { H().no_display = no_display; }

}  // namespace headless
}  // namespace vx
