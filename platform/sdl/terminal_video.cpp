// The terminal view: the frame drawn with half blocks in the alternate
// screen, in 24-bit colour when the terminal has it (else its 256-colour
// palette), keys from the terminal in raw mode, and the terminal given back
// as it was on Esc, at exit and on the usual signals.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dac.h"
#include "platform/sdl/terminal_screen.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_picture.h"
#include "platform/terminal_replies.h"
#include "platform/video.h"

namespace vx::term {
namespace {

// Title pushed, alternate screen, cursor hidden, no autowrap (a cell in the
// last column must not scroll), cleared.
constexpr char kEnter[] = "\x1b[22;0t\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
constexpr char kLeave[] = "\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l\x1b[23;0t";
constexpr double kFrameSeconds = 1.0 / 30;  // enough for a terminal, and for a slow link
constexpr double kSettleSeconds = 0.05;     // a lone Esc: nothing followed it for this long
// The longest wait for the answer to the colour question: nearly every
// terminal answers at once; one that does not is taken as 256 colours.
constexpr double kReplySeconds = 0.5;

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

struct View {
    termios saved{}, raw{};
    struct sigaction saved_actions[kSignalCount];
    TerminalPicture picture;
    std::string out;
    std::string pending;  // key bytes read but not yet taken
    bool waiting = false;
    double waiting_since = 0;
    double next_draw = -1;  // when the next frame is due: on a grid of kFrameSeconds
    std::string message, title;
    bool message_dirty = false, title_dirty = false;
    std::vector<std::string> messages;
    TerminalColours colours = TerminalColours::kAuto;  // as set, for the next Open
    bool palette256 = false;
};

View v;
volatile std::sig_atomic_t active = 0;
volatile std::sig_atomic_t redraw = 0;

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Async-signal-safe: used by the signal handler too.
void WriteAll(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void GiveBack() {
    WriteAll(kLeave, sizeof kLeave - 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &v.saved);
}

void TakeOver() {
    tcsetattr(STDIN_FILENO, TCSANOW, &v.raw);
    WriteAll(kEnter, sizeof kEnter - 1);
}

void OnSignal(int sig) {
    if (!active) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    const int saved_errno = errno;
    GiveBack();
    if (sig == SIGTSTP) {
        // Stop with the terminal given back; take it again when continued.
        std::signal(SIGTSTP, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTSTP);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        std::raise(SIGTSTP);
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTSTP, &action, nullptr);
        TakeOver();
        redraw = 1;
        errno = saved_errno;
        return;
    }
    active = 0;
    // Die of the signal as if nothing had caught it (it is delivered again
    // once this handler returns).
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void CloseAtExit() { Close(); }

// The first key of the bytes read, or an answer of the terminal (no key).
size_t Decode(bool settled, std::string& key) {
    TerminalReply reply;
    const size_t used = DecodeTerminalReply(v.pending, settled, reply);
    key.clear();
    if (used > 0 || reply.kind == TerminalReply::kPartial) return used;
    return DecodeTerminalKey(v.pending, settled, key);
}

// Reads whatever the terminal has sent, without waiting. False at its end.
bool ReadWaiting() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
        if (!(p.revents & POLLIN)) return !(p.revents & (POLLHUP | POLLERR | POLLNVAL));
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        if (n <= 0) return false;
        if (v.pending.size() < 4096) v.pending.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// Whether the terminal keeps 24-bit colour, from its answers. Keys typed
// meanwhile stay for the viewer; answers that come too late are dropped by
// PollKey.
bool AskTrueColour() {
    WriteAll(kTerminalColourQuery, sizeof kTerminalColourQuery - 1);
    const double deadline = Now() + kReplySeconds;
    TerminalReplies seen;
    bool open = true;
    for (;;) {
        TakeTerminalReplies(v.pending, seen);
        const double left = deadline - Now();
        if (seen.attributes || !open || left <= 0) return seen.truecolour;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) > 0) open = ReadWaiting();
    }
}

// 256 colours unless forced otherwise, COLORTERM says 24-bit, or the
// terminal does when asked.
bool ChoosePalette256() {
    if (v.colours != TerminalColours::kAuto) return v.colours == TerminalColours::k256;
    if (ColortermSaysTrueColour(std::getenv("COLORTERM"))) return false;
    return !AskTrueColour();
}

}  // namespace

bool Open(bool no_window) {
    if (active) return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    if (tcgetattr(STDIN_FILENO, &v.saved) != 0) return false;
    v.raw = v.saved;
    // Keys one by one, no echo, Enter as CR; Ctrl-C and Ctrl-Z still act.
    v.raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    v.raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    v.raw.c_cc[VMIN] = 0;
    v.raw.c_cc[VTIME] = 0;
    std::fflush(stdout);

    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(CloseAtExit) == 0;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &v.saved_actions[i]);
    active = 1;
    redraw = 1;
    TakeOver();
    v.pending.clear();
    v.waiting = false;
    v.next_draw = -1;
    v.messages.clear();
    v.message.clear();
    v.title_dirty = !v.title.empty();
    v.picture = TerminalPicture();
    v.palette256 = ChoosePalette256();
    ShowMessage(TerminalNotice(no_window ? NoWindowNotice(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")) : "",
                               v.palette256 && v.colours == TerminalColours::kAuto));
    return true;
}

void Close() {
    if (!active) return;
    GiveBack();
    active = 0;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &v.saved_actions[i], nullptr);
    // The alternate screen took the messages with it: say them again.
    for (const std::string& m : v.messages) {
        std::fwrite(m.data(), 1, m.size(), stdout);
        std::fputc('\n', stdout);
    }
    v.messages.clear();
    std::fflush(stdout);
}

bool Active() { return active != 0; }

void Show(const uint8_t* frame) {
    if (!active) return;
    const double now = Now();
    // Due times on a fixed grid, not a gap after the last frame drawn: the
    // loop's passes (70 a second) fall between, and a gap from each would
    // wait for every third pass, 23 frames a second.
    if (!redraw && v.next_draw >= 0 && now < v.next_draw) return;
    v.next_draw = v.next_draw < 0 || now - v.next_draw > kFrameSeconds ? now + kFrameSeconds : v.next_draw + kFrameSeconds;

    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) ws = winsize{};
    TerminalUpdate update;
    update.layout = FitTerminal(ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel);
    update.redraw = redraw != 0;
    update.palette256 = v.palette256;
    update.message = &v.message;
    update.message_changed = v.message_dirty;
    update.title = v.title_dirty ? &v.title : nullptr;
    redraw = 0;
    v.message_dirty = v.title_dirty = false;
    v.out.clear();
    ComposeTerminalUpdate(frame, DacEntries(), update, v.picture, v.out);
    if (!v.out.empty()) WriteAll(v.out.data(), v.out.size());
}

void SetTitle(const std::string& title) {
    if (title == v.title) return;
    v.title.clear();
    for (char ch : title)
        if (static_cast<unsigned char>(ch) >= 32 && ch != 127) v.title.push_back(ch);
    v.title_dirty = active != 0;
}

void ShowMessage(const std::string& text) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    for (char& ch : line)
        if (static_cast<unsigned char>(ch) < 32) ch = ' ';
    if (line.empty()) return;
    v.message = line;
    v.message_dirty = true;
    v.messages.push_back(line);
}

std::string PollKey() {
    if (!active) return "";
    const bool open = ReadWaiting();
    for (;;) {
        if (v.pending.empty()) return open ? "" : std::string(1, '\x1b');  // the terminal went away: end
        std::string key;
        size_t used = Decode(!open, key);
        if (used == 0) {
            const double now = Now();
            if (!v.waiting) {
                v.waiting = true;
                v.waiting_since = now;
            }
            if (now - v.waiting_since < kSettleSeconds) return "";
            used = Decode(true, key);
        }
        v.waiting = false;
        v.pending.erase(0, used);
        if (!key.empty()) return key;
    }
}

std::string WaitKey() {
    for (;;) {
        const std::string key = PollKey();
        if (!key.empty() || !active) return key.empty() ? std::string(1, '\x1b') : key;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        poll(&p, 1, 20);
    }
}

}  // namespace vx::term

namespace vx {
void VideoSetTerminalColours(TerminalColours colours) { term::v.colours = colours; }
}  // namespace vx
