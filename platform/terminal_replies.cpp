/*
 * Picks a terminal's answers about its colours out of the input they share with key presses.
 * TakeTerminalReplies walks the pending bytes and tries DecodeTerminalReply at each key boundary:
 * a complete answer is removed and noted, anything else is stepped over as one key. Incomplete
 * input ends the walk and stays in the buffer, so the caller can append more bytes and call again.
 * The decoder keeps no state between calls and judges its input from the start each time. The
 * COLORTERM test stands apart and needs no input.
 */
#include "platform/terminal_replies.h"

#include <cctype>
#include <vector>

#include "platform/terminal_keys.h"

namespace vx {
namespace {

// Whether `s` is the decimal number n, nothing else.
bool IsNumber(std::string_view s, int n) {
    // Three digits at most, so v cannot overflow. An empty field is no number, while leading zeros
    // pass: 048 equals 48.
    if (s.empty() || s.size() > 3) return false;
    int v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    return v == n;
}

// Empty parts are kept, as their positions count: 48:2::1:2:3 gives six parts, the third empty.
// Even an empty string gives one part, so the first may be read unchecked.
std::vector<std::string_view> Split(std::string_view s, char by) {
    std::vector<std::string_view> parts;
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
    // Other attributes may stand before the background: in 0;48;2;1;2;3 the match is at i = 1.
    for (size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i].find(':') != std::string_view::npos) {
            const std::vector<std::string_view> p = Split(attributes[i], ':');
            const size_t n = p.size();
            // The three components are counted from the end, because an optional colour space in
            // the middle shifts them by one.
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

}  // namespace

bool ColortermSaysTrueColour(const char* colorterm) {
    if (!colorterm) return false;
    const std::string_view v = colorterm;
    // The size tests turn the prefix comparison into one of the whole word, in either case.
    return (v.size() == 9 && StartsWithNoCase(v, "truecolor")) || (v.size() == 5 && StartsWithNoCase(v, "24bit"));
}

size_t DecodeTerminalReply(std::string_view in, bool settled, TerminalReply& reply) {
    reply = TerminalReply();
    constexpr size_t kLongest = 256;  // longer than any answer: then it is keys
    // For bytes that fit an answer but end too soon. Once settled, kind stays kNone, so the caller
    // takes them for keys.
    const auto partial = [&]() -> size_t {
        if (!settled) reply.kind = TerminalReply::kPartial;
        return 0;
    };
    if (in.empty() || in[0] != '\x1b') return 0;
    if (in.size() == 1) return partial();
    if (in[1] == 'P') {
        // ESC P, then 0 (not known) or 1, then $ (DECRQSS) or + (XTGETTCAP), then r.
        if (in.size() > 2 && in[2] != '0' && in[2] != '1') return 0;
        // Each byte is tested as soon as it is there, so keys that merely begin like an answer are
        // let go at the first byte that does not fit.
        if (in.size() > 3 && in[3] != '$' && in[3] != '+') return 0;
        if (in.size() > 4 && in[4] != 'r') return 0;
        if (in.size() < 5) return partial();
        const size_t end = in.find("\x1b\\", 5);
        if (end == std::string_view::npos || end > kLongest) {
            if (in.size() > kLongest) return 0;
            // Until its end, an answer holds only printable bytes.
            for (size_t i = 5; i < in.size(); ++i) {
                const unsigned char b = static_cast<unsigned char>(in[i]);
                // An ESC as the last byte may be the first half of the ending, so it is accepted
                // there and nowhere else.
                if ((b < 0x20 || b > 0x7e) && !(b == 0x1b && i + 1 == in.size())) return 0;
            }
            return partial();
        }
        const std::string_view body = in.substr(5, end - 5);
        // A refusal is a complete answer too and leaves truecolour false. For the body
        // 48;2;1;2;3m, end is 16 and 18 bytes are used, the two of the ending included.
        reply.kind = TerminalReply::kColour;
        if (in[2] == '1' && in[3] == '$')
            reply.truecolour = !body.empty() && body.back() == 'm' && KeepsBackground123(body.substr(0, body.size() - 1));
        else if (in[2] == '1')
            reply.truecolour = StartsWithNoCase(body, "524742");  // "RGB", in hex
        return end + 2;
    }
    if (in[1] == '[') {
        if (in.size() == 2) return partial();
        // Cursor keys such as ESC [ A lack the question mark and are released here.
        if (in[2] != '?') return 0;
        for (size_t i = 3; i < in.size() && i < kLongest; ++i) {
            const char b = in[i];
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

void TakeTerminalReplies(std::string& pending, TerminalReplies& seen) {
    size_t at = 0;
    while (at < pending.size()) {
        // Taken anew on each turn, because the erase below invalidates views into pending.
        const std::string_view rest = std::string_view(pending).substr(at);
        TerminalReply reply;
        const size_t used = DecodeTerminalReply(rest, false, reply);
        if (used > 0) {
            if (reply.kind == TerminalReply::kAttributes) seen.attributes = true;
            if (reply.truecolour) seen.truecolour = true;
            pending.erase(at, used);
            continue;
        }
        // Must come before the key decoder, which would take the ESC P of a half-arrived answer
        // for Alt with a character and step past it.
        if (reply.kind == TerminalReply::kPartial) return;
        std::string key;
        const size_t key_bytes = DecodeTerminalKey(rest, false, key);
        if (key_bytes == 0) return;  // a key still arriving
        // Moves on by a whole key and leaves it in pending. From a, ESC [ ? 6 2 c, b the walk
        // leaves ab and sets attributes.
        at += key_bytes;
    }
}

}  // namespace vx
