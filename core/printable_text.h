// Text that came from a file (a name, a reader's message), made safe to
// print on a terminal: control characters become '?', so that no escape
// sequence in a file can set the title, clear the screen or write the
// clipboard. Printable text, ASCII or UTF-8 or the old code pages' high
// bytes, is left as it is.
#pragma once

#include <string>
#include <string_view>

namespace vx {

// C0 controls (tab and line ends too) and DEL; C1 controls, both as UTF-8
// (U+0080..U+009F) and as lone bytes 0x80..0x9F outside a UTF-8 sequence,
// which a terminal in 8-bit mode would obey.
std::string PrintableText(std::string_view text);

}  // namespace vx
