/*
 * Turns a session into lines of text and reads such text back. FormatRecordingStart and
 * FormatRecordingEvent write it piece by piece; ParseRecording takes the whole text and gives up
 * at the first line it cannot accept. Lines are split into words at white space, so keys and paths
 * go through KeyWord and PathWord on the way out and through KeyFromWord and PathFromWord on the
 * way in. Writers and parser share the word tables but not the layout of the lines, so a change to
 * a line has to be made on both sides.
 */
#include "shell/recording_format.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "core/frame_geometry.h"
#include "platform/keyboard.h"

namespace vx {
namespace {

const char kHead[] = "veltrix-record";

struct NamedKey {
    const char* word;
    std::string key;
};

// Built once, at the first call, because the strings from ExtendedKey are made at run time.
// KeyWord and KeyFromWord both search this list, so a word added here works in both directions.
const std::vector<NamedKey>& NamedKeys() {
    static const std::vector<NamedKey> keys = [] {
        std::vector<NamedKey> k = {
            {"space", " "}, {"esc", "\x1b"}, {"enter", "\r"}, {"tab", "\t"}, {"backspace", "\b"},
            {"F11", ExtendedKey(kScanF11)}, {"F12", ExtendedKey(kScanF12)}, {"up", ExtendedKey(kScanUp)},
            {"down", ExtendedKey(kScanDown)}, {"left", ExtendedKey(kScanLeft)}, {"right", ExtendedKey(kScanRight)},
            {"home", ExtendedKey(kScanHome)}, {"end", ExtendedKey(kScanEnd)}, {"pageup", ExtendedKey(kScanPageUp)},
            {"pagedown", ExtendedKey(kScanPageDown)}, {"insert", ExtendedKey(kScanInsert)},
            {"delete", ExtendedKey(kScanDelete)},
        };
        static const char* const f[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};
        // Relies on the scan codes of F1 to F10 being consecutive: F3, at index 2, gets kScanF1 +
        // 2. F11 and F12 have constants of their own in the list above.
        for (int i = 0; i < 10; ++i) k.push_back({f[i], ExtendedKey(static_cast<unsigned char>(kScanF1 + i))});
        return k;
    }();
    return keys;
}

// Indexed by the value of UpAxis when written and cast back from the index when read, so the order
// must stay that of the enum.
const char* const kAxisWords[] = {"+x", "-x", "+y", "-y", "+z", "-z"};
// FileRole's, in its order.
const char* const kRoleWords[] = {"any", "object", "map"};

bool RoleFromWord(const std::string& word, FileRole& role) {
    for (int i = 0; i < 3; ++i)
        if (word == kRoleWords[i]) {
            role = static_cast<FileRole>(i);
            return true;
        }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned so that c >> 4 stays within 0 to 15; a negative char would
    // index outside digits. The byte 0x1b becomes "1b".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A whole number from lo to hi, nothing else.
bool Whole(const std::string& word, long long lo, long long hi, long long& value) {
    // Twenty characters are the longest a 64-bit number needs, as in -9223372036854775808. The
    // digits are checked before strtoll, which would itself accept leading blanks and a plus sign;
    // errno then catches a value too large for the type.
    if (word.empty() || word.size() > 20) return false;
    const size_t digits = word[0] == '-' ? 1 : 0;
    if (word.size() == digits || word.find_first_not_of("0123456789", digits) != std::string::npos) return false;
    errno = 0;
    value = std::strtoll(word.c_str(), nullptr, 10);
    return errno == 0 && value >= lo && value <= hi;
}

bool IsChecksum(const std::string& word) {
    if (word == "unreadable") return true;
    // The prefix takes 7 characters and the digest 64, so the word has 71. Capital hex digits are
    // refused below although HexDigit reads them, which leaves one spelling for a digest.
    if (word.size() != 7 + 64 || word.compare(0, 7, "sha256:") != 0) return false;
    for (size_t i = 7; i < word.size(); ++i)
        if (HexDigit(word[i]) < 0 || (word[i] >= 'A' && word[i] <= 'F')) return false;
    return true;
}

std::string OptionsLine(const FileOptions& o) {
    std::string crease = "default";
    // crease_off wins over an angle that is also set, so the line holds one of the two.
    if (o.crease_off) {
        crease = "off";
    } else if (o.crease) {
        char number[32];
        // Seventeen significant digits bring a double back exactly: 30 is written as 30, and 0.1
        // as 0.10000000000000001.
        std::snprintf(number, sizeof number, "%.17g", *o.crease);
        crease = number;
    }
    return std::string("options flip=") + (o.flip ? "yes" : "no") + " crease=" + crease +
           " up=" + (o.up ? kAxisWords[static_cast<int>(*o.up)] : "default") + " dither=" + (o.dither ? "yes" : "no");
}

bool ParseOptions(const std::vector<std::string>& words, FileOptions& o) {
    // The word "options" and four values, which must come in the order OptionsLine writes them. On
    // false, o may be partly filled; ParseRecording then drops the whole recording.
    if (words.size() != 5) return false;
    const char* const names[] = {"flip=", "crease=", "up=", "dither="};
    std::string value[4];
    for (int i = 0; i < 4; ++i) {
        const std::string& w = words[static_cast<size_t>(i) + 1];
        const size_t n = std::char_traits<char>::length(names[i]);
        if (w.compare(0, n, names[i]) != 0) return false;
        value[i] = w.substr(n);
    }
    auto yes_no = [](const std::string& v, bool& b) {
        if (v != "yes" && v != "no") return false;
        b = v == "yes";
        return true;
    };
    if (!yes_no(value[0], o.flip) || !yes_no(value[3], o.dither)) return false;
    if (value[1] == "off") {
        o.crease_off = true;
    } else if (value[1] != "default") {
        char* end = nullptr;
        const double deg = std::strtod(value[1].c_str(), &end);
        // The range is tested as a negated "inside" because strtod also reads "nan", for which
        // both comparisons are false; written as two "outside" tests, it would pass.
        if (value[1].empty() || *end != '\0' || !(deg >= 0.0 && deg <= 180.0)) return false;
        o.crease = deg;
    }
    if (value[2] != "default") {
        bool found = false;
        for (int i = 0; i < 6; ++i)
            if (value[2] == kAxisWords[i]) {
                o.up = static_cast<UpAxis>(i);
                found = true;
            }
        if (!found) return false;
    }
    return true;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace

std::string KeyWord(const std::string& key) {
    // A printable character other than the blank stands for itself. This cannot clash with the
    // named keys, whose words have two characters or more; the blank has to be a name, since it
    // would vanish when the line is split.
    if (key.size() == 1 && key[0] > ' ' && key[0] < 127) return key;
    for (const NamedKey& k : NamedKeys())
        if (k.key == key) return k.word;
    return "hex:" + Hex(key);
}

bool KeyFromWord(const std::string& word, std::string& key) {
    if (word.size() == 1 && word[0] > ' ' && word[0] < 127) {
        key = word;
        return true;
    }
    for (const NamedKey& k : NamedKeys())
        if (word == k.word) {
            key = k.key;
            return true;
        }
    // Two digits a byte and at most 16 digits, so one to eight bytes. "hex:0003" gives the two
    // bytes 0 and 3.
    if (word.compare(0, 4, "hex:") != 0 || word.size() == 4 || word.size() % 2 != 0 || word.size() > 4 + 16)
        return false;
    key.clear();
    for (size_t i = 4; i < word.size(); i += 2) {
        const int hi = HexDigit(word[i]), lo = HexDigit(word[i + 1]);
        if (hi < 0 || lo < 0) return false;
        key += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

std::string PathWord(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        // The percent sign is escaped too, or a path that really contains "%20" would come back
        // with a blank. "my map.gif" becomes "my%20map.gif"; bytes above 127 pass unchanged.
        if (c <= ' ' || c == 127 || c == '%') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool PathFromWord(const std::string& word, std::string& path) {
    path.clear();
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%') {
            path += word[i];
            continue;
        }
        // Both digits must lie inside the word: in "a%20" the sign is at 1 and the last digit at
        // 3, below the size 4, while "a%2" is refused.
        if (i + 2 >= word.size()) return false;
        const int hi = HexDigit(word[i + 1]), lo = HexDigit(word[i + 2]);
        if (hi < 0 || lo < 0) return false;
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return !path.empty();
}

std::string FormatRecordingStart(const Recording& r) {
    auto file = [](const char* what, const RecordedFile& f) {
        return std::string(what) + (f.prompted ? " prompt " : " given ") + f.checksum + " " + PathWord(f.path) + "\n";
    };
    // The parser wants the head on the first line but takes the lines after it in any order, as
    // long as they come before the first event.
    return std::string(kHead) + " " + std::to_string(kRecordingVersion) + "\n" + "pace " + std::to_string(r.pace) +
           "\nambient " + std::to_string(r.ambient) + "\n" + OptionsLine(r.options) + "\n" + file("object", r.object) +
           file("map", r.map);
}

std::string FormatRecordingEvent(const RecordedEvent& e) {
    // The frame number comes first because ParseRecording tells events from start lines by it. The
    // key q taken in frame 120 gives "120 key q".
    std::string line = std::to_string(e.frame) + " ";
    switch (e.kind) {
    case RecordedEvent::kDetail: line += "detail " + std::to_string(e.value); break;
    case RecordedEvent::kRate: line += "rate " + std::to_string(e.value); break;
    case RecordedEvent::kKey: line += "key " + KeyWord(e.key); break;
    case RecordedEvent::kTurn: line += "turn " + std::to_string(e.turn.across) + " " + std::to_string(e.turn.down); break;
    case RecordedEvent::kDrop: line += "drop " + e.checksum + " " + PathWord(e.path); break;
    case RecordedEvent::kLoad:
        line += std::string("load ") + kRoleWords[static_cast<int>(e.role)] + (e.keep_zoom ? " zoom=kept " : " zoom=reset ") +
                e.checksum + " " + PathWord(e.path);
        break;
    case RecordedEvent::kEnd: line += "end"; break;
    }
    return line + "\n";
}

std::optional<Recording> ParseRecording(const std::string& text, std::string& error) {
    Recording r;
    bool pace = false, ambient = false, options = false, object = false, map = false, ended = false;
    int64_t last_frame = 0;
    bool key_in_frame = false, turn_in_frame = false;
    size_t at = 0;
    int number = 0;
    // Sets the message with the number of the current line and returns nullopt, so that a caller
    // can report and leave in one statement.
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return std::nullopt;
    };
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline is read as well; at then lies past the end of the text and
        // the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        // Text saved with CRLF line ends is accepted, and the carriage return stays out of the
        // lines quoted in messages.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (number == 1) {
            const std::vector<std::string> w = Words(line);
            long long version = 0;
            // The head is checked before the version, so a file of another kind and a recording of
            // another version get different messages.
            if (w.size() != 2 || w[0] != kHead || !Whole(w[1], 1, 1000000, version))
                return fail("not a Veltrix recording (its first line is not \"veltrix-record 1\")");
            if (version != kRecordingVersion)
                return fail("a recording of version " + w[1] + "; this program reads version " +
                            std::to_string(kRecordingVersion));
            continue;
        }
        const std::vector<std::string> w = Words(line);
        // Blank lines and lines starting with # are skipped but still counted, so the number in a
        // message matches an editor's. The first line is handled above and cannot be a comment.
        if (w.empty() || w[0][0] == '#') continue;
        const std::string shown = line.size() > 60 ? line.substr(0, 60) + "..." : line;
        long long frame = 0;
        // A first word that is a number from 0 up makes the line an event; anything else is taken
        // for a start line. A negative frame such as -3 therefore ends as "not a line of a
        // recording".
        if (!Whole(w[0], 0, INT64_MAX, frame)) {
            // The start.
            if (!r.events.empty()) return fail("\"" + shown + "\" after the events: the start comes first");
            if (w[0] == "pace") {
                long long v = 0;
                if (pace || w.size() != 2 || !Whole(w[1], 0, 10000, v)) return fail("expected one line \"pace FPS\"");
                r.pace = static_cast<int>(v);
                pace = true;
            } else if (w[0] == "ambient") {
                long long v = 0;
                if (ambient || w.size() != 2 || !Whole(w[1], 0, 63, v))
                    return fail("expected one line \"ambient SHADES\" (0 to 63)");
                r.ambient = static_cast<int>(v);
                ambient = true;
            } else if (w[0] == "options") {
                if (options || !ParseOptions(w, r.options))
                    return fail("expected one line \"options flip=yes|no crease=default|off|DEG up=default|AXIS "
                                "dither=yes|no\"");
                options = true;
            } else if (w[0] == "object" || w[0] == "map") {
                // References choose the flag and the record for the object or the map, so one
                // check serves both and a second line of the same kind is refused.
                bool& seen = w[0] == "object" ? object : map;
                RecordedFile& f = w[0] == "object" ? r.object : r.map;
                if (seen || w.size() != 4 || (w[1] != "prompt" && w[1] != "given") || !IsChecksum(w[2]) ||
                    !PathFromWord(w[3], f.path))
                    return fail("expected one line \"" + w[0] + " prompt|given sha256:HEX|unreadable PATH\"");
                f.prompted = w[1] == "prompt";
                f.checksum = w[2];
                seen = true;
            } else {
                return fail("\"" + shown + "\" is not a line of a recording");
            }
            continue;
        }
        // The ambient line is not demanded: a recording without it keeps the default 0 from
        // Recording.
        if (!pace || !options || !object || !map)
            return fail("an event before the start (pace, options, object and map lines) is complete");
        if (ended) return fail("an event after the end");
        if (frame < last_frame)
            return fail("frame " + w[0] + " after frame " + std::to_string(last_frame) + " (frames never go back)");
        // The limits of one key and one turn hold within a frame, so they are lifted when the
        // number moves on. With keys in frames 5 and 7 the flag is cleared at 7; a second key in 7
        // is refused.
        if (frame != last_frame) key_in_frame = turn_in_frame = false;
        last_frame = frame;
        // A fresh event for each line, since KeyFromWord, PathFromWord and RoleFromWord write into
        // it while the conditions below are still being tested. If a condition fails after that,
        // no later branch matches and the parse ends.
        RecordedEvent e;
        e.frame = frame;
        // A line with a frame number alone gets an empty kind, which no branch takes, so it is
        // reported as not an event.
        const std::string kind = w.size() > 1 ? w[1] : "";
        long long a = 0, b = 0;
        if (kind == "detail" && w.size() == 3 && Whole(w[2], 1, kMaxDetail, a)) {
            e.kind = RecordedEvent::kDetail;
            e.value = static_cast<int>(a);
        } else if (kind == "rate" && w.size() == 3 && Whole(w[2], INT16_MIN, INT16_MAX, a)) {
            e.kind = RecordedEvent::kRate;
            e.value = static_cast<int>(a);
        } else if (kind == "key" && w.size() == 3 && KeyFromWord(w[2], e.key)) {
            if (key_in_frame) return fail("a second key in frame " + w[0] + " (a frame takes one key)");
            key_in_frame = true;
            e.kind = RecordedEvent::kKey;
        } else if (kind == "turn" && w.size() == 4 && Whole(w[2], INT32_MIN, INT32_MAX, a) &&
                   Whole(w[3], INT32_MIN, INT32_MAX, b)) {
            if (turn_in_frame) return fail("a second turn in frame " + w[0] + " (a frame takes one turn)");
            turn_in_frame = true;
            e.kind = RecordedEvent::kTurn;
            e.turn = {static_cast<int>(a), static_cast<int>(b)};
        } else if (kind == "drop" && w.size() == 4 && IsChecksum(w[2]) && PathFromWord(w[3], e.path)) {
            e.kind = RecordedEvent::kDrop;
            e.checksum = w[2];
        } else if (kind == "load" && w.size() == 6 && RoleFromWord(w[2], e.role) &&
                   (w[3] == "zoom=kept" || w[3] == "zoom=reset") && IsChecksum(w[4]) && PathFromWord(w[5], e.path)) {
            e.kind = RecordedEvent::kLoad;
            e.keep_zoom = w[3] == "zoom=kept";
            e.checksum = w[4];
        } else if (kind == "end" && w.size() == 2) {
            e.kind = RecordedEvent::kEnd;
            ended = true;
        } else {
            return fail("\"" + shown + "\" is not an event (FRAME detail|rate|key|turn|drop|load|end ...)");
        }
        r.events.push_back(e);
    }
    if (number == 0) return fail("the file is empty");
    // Demanding the end line is what exposes a recording that stops at a line boundary, where the
    // lines present are all well formed.
    if (!ended) return fail("the recording has no end line (cut short?)");
    return r;
}

}  // namespace vx
