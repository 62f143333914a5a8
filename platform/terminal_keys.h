// The keys as a terminal in raw mode sends them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

// The first key of `bytes` as read from the terminal: a character, or the
// two-character code of a function or cursor key for its escape sequence
// (sequences it does not know give code 0). A lone Esc cannot be told from
// the start of a sequence until the sender has paused: until `settled`, a
// sequence that may go on gives 0 bytes used. Returns the bytes used; `key`
// is empty when they make no key (characters beyond ASCII).
size_t DecodeTerminalKey(std::string_view bytes, bool settled, std::string& key);

}  // namespace vx
