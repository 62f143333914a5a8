// A terminal's answers to the question of its colours: whether it keeps
// 24-bit colour, told apart from the keys they arrive among.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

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

}  // namespace vx
