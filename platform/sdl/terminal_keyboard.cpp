// The keyboard of the real backend: the window's keys in graphics mode (or
// the terminal view's); in text mode one key from the terminal in raw mode, or one byte of standard
// input when that is not a terminal.
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/keyboard.h"
#include "platform/sdl/sdl_window.h"
#include "platform/sdl/terminal_screen.h"

namespace vx {
namespace {

termios saved_mode;
volatile std::sig_atomic_t raw_active = 0;
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction saved_actions[4];

void RestoreTerminal() {
    if (raw_active) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
        raw_active = 0;
    }
}

// A signal while the terminal is raw: give the terminal back, then die of
// the signal as if nothing had been caught.
void OnSignal(int sig) {
    if (raw_active) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

bool EnterRawMode() {
    if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return false;
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(RestoreTerminal) == 0;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &action, &saved_actions[i]);
    termios raw = saved_mode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // Ctrl-C still interrupts
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw_active = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        raw_active = 0;
        for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &saved_actions[i], nullptr);
        return false;
    }
    return true;
}

void LeaveRawMode() {
    RestoreTerminal();
    for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &saved_actions[i], nullptr);
}

}  // namespace

std::string KeyboardPoll() {
    // Only the graphics mode polls: the window, or the terminal view.
    if (term::Active()) return term::PollKey();
    return sdl::WindowOpen() ? sdl::PollKey() : std::string();
}

std::string KeyboardWait() {
    if (term::Active()) return term::WaitKey();
    if (sdl::WindowOpen()) return sdl::WaitKey();
    std::fflush(stdout);
    // Through stdio: bytes the line reader has buffered come first. End of
    // input counts as a key.
    const bool raw = isatty(STDIN_FILENO) && EnterRawMode();
    const int ch = std::fgetc(stdin);
    if (raw) LeaveRawMode();
    return ch == EOF ? std::string(1, '\x1b') : std::string(1, static_cast<char>(ch));
}

}  // namespace vx
