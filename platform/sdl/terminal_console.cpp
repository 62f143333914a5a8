// The real console: the terminal. ANSI escapes for clear and cursor moves
// when standard output is a terminal; plain text otherwise. While the
// terminal view shows the picture, a line goes under it.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/console.h"
#include "platform/sdl/terminal_screen.h"

namespace vx {
namespace {
bool IsTerminal() {
    static const bool tty = isatty(STDOUT_FILENO) != 0;
    return tty;
}
}  // namespace

void ConsoleClear() {
    if (term::Active()) return;
    if (IsTerminal()) std::fputs("\x1b[2J\x1b[H", stdout);
    std::fflush(stdout);
}

void ConsolePrintLine(const std::string& s) {
    if (term::Active()) return term::ShowMessage(s);
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fputc('\n', stdout);
}

void ConsolePrint(const std::string& s) {
    if (term::Active()) return term::ShowMessage(s);
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
}

void ConsoleSetCursor(int row, int column) {
    if (IsTerminal() && !term::Active()) std::fprintf(stdout, "\x1b[%d;%dH", row, column);
}

bool ConsoleReadLine(std::string& line) {
    std::fflush(stdout);
    line.clear();
    int ch;
    while ((ch = std::fgetc(stdin)) != EOF && ch != '\n') line.push_back(static_cast<char>(ch));
    if (ch == EOF && line.empty()) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Without a terminal nothing echoes the answer; end the prompt's line.
    if (!isatty(STDIN_FILENO)) std::fputc('\n', stdout);
    return true;
}

}  // namespace vx
