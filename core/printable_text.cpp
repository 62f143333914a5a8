/*
 * Walks the text once from left to right, copying printable bytes and whole UTF-8 sequences and
 * putting '?' in place of controls. A high byte that begins no well-formed sequence is judged
 * alone, and the scan resumes at the byte after it.
 */
#include "core/printable_text.h"

namespace vx {
namespace {

// The length of a well-formed UTF-8 sequence at text[i], 0 if there is none.
size_t Utf8Length(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t n = 0;
    if (lead >= 0xC2 && lead <= 0xDF) n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) n = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) n = 4;
    // A sequence cut off by the end of the text counts as none, so the reads below stay inside it.
    if (n == 0 || i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Overlong forms and surrogates are not well formed.
    if (lead == 0xE0 && byte(i + 1) < 0xA0) return 0;
    if (lead == 0xED && byte(i + 1) > 0x9F) return 0;
    if (lead == 0xF0 && byte(i + 1) < 0x90) return 0;
    // F4 90 would begin U+110000, past the last code point.
    if (lead == 0xF4 && byte(i + 1) > 0x8F) return 0;
    return n;
}

}  // namespace

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Continuation bytes are consumed with their lead below, so a byte 0x80..0x9F met here
        // belongs to no sequence.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
            out += '?';
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const size_t n = Utf8Length(text, i);
            if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                out += '?';  // U+0080..U+009F
                i += 2;
                continue;
            }
            if (n > 0) {
                out.append(text.substr(i, n));
                i += n;
                continue;
            }
        }
        out += static_cast<char>(c);  // a code page's printable high byte
        ++i;
    }
    return out;
}

}  // namespace vx
