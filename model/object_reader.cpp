#include "model/object_reader.h"

#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/fatal_error.h"
#include "core/scene_state.h"
#include "model/mesh_preparation.h"
#include "platform/files.h"

namespace vx {
namespace {

constexpr char kEndOfText = 26;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------------------
// The number rule.

// Digits after &: H hexadecimal, O or Q octal, B binary, anything else
// octal from that very character. Unsigned, accumulated in extended.
ext ReadBasedNumber(std::string_view s) {
    int base = 8;
    size_t i = 0;
    if (!s.empty()) {
        switch (s[0]) {
            case 'H': case 'h': base = 16; i = 1; break;
            case 'O': case 'o': case 'Q': case 'q': base = 8; i = 1; break;
            case 'B': case 'b': base = 2; i = 1; break;
            default: break;
        }
    }
    ext value = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int digit;
        if (IsDigit(c)) digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        if (digit >= base) break;
        value = value * base + digit;
    }
    return value;
}

// Exact powers of ten in extended precision: 5^27 still fits the 64-bit
// significand, so 10^0..10^27 carry no rounding.
ext ExactPowerOfTen(int k) {
    static const auto table = [] {
        std::vector<ext> t(28);
        ext p = 1;
        for (int i = 0; i < 28; ++i, p *= 10) t[i] = p;
        return t;
    }();
    return table[k];
}

// Correctly rounded decimal to extended, independent of the process locale.
ext ParseDecimalSlow(std::string_view span) {
    std::string text(span);
    for (char& c : text)
        if (c == 'd' || c == 'D') c = 'e';
#if defined(VX_SOFT_EXTENDED)
    return ParseDecimalExtended(text);  // strtold would round to binary128 first
#else
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtold_l(text.c_str(), nullptr, c_locale);
#endif
}

}  // namespace

ext ReadNumber(std::string_view s) {
    const size_t n = s.size();
    size_t i = 0;
    while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
    if (i < n && s[i] == '&') return ReadBasedNumber(s.substr(i + 1));

    const size_t start = i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // Up to 19 significant digits are kept exactly in a 64-bit integer;
    // more send the number to the slow, correctly rounded path.
    uint64_t mantissa = 0;
    int kept = 0;
    int shift = 0;  // power of ten that the kept digits are to be scaled by
    bool any_digit = false, point = false, long_mantissa = false;
    for (; i < n; ++i) {
        const char c = s[i];
        if (IsDigit(c)) {
            any_digit = true;
            if (mantissa == 0 && c == '0') {
                if (point) --shift;
            } else if (kept < 19) {
                mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
                ++kept;
                if (point) --shift;
            } else {
                long_mantissa = true;
                if (!point) ++shift;
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // An exponent counts only with at least one digit: "1e" and "1e+" read as 1.
    long exponent = 0;
    if (i < n && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
        size_t j = i + 1;
        bool exponent_negative = false;
        if (j < n && (s[j] == '+' || s[j] == '-')) {
            exponent_negative = s[j] == '-';
            ++j;
        }
        if (j < n && IsDigit(s[j])) {
            for (; j < n && IsDigit(s[j]); ++j)
                if (exponent < 1000000) exponent = exponent * 10 + (s[j] - '0');
            if (exponent_negative) exponent = -exponent;
            i = j;
        }
    }
    if (!any_digit || mantissa == 0) return 0;

    const long scale = exponent + shift;
    ext value;
    if (!long_mantissa && scale >= 0 && scale <= 27) {
        value = static_cast<ext>(mantissa) * ExactPowerOfTen(static_cast<int>(scale));
    } else if (!long_mantissa && scale < 0 && scale >= -27) {
        value = static_cast<ext>(mantissa) / ExactPowerOfTen(static_cast<int>(-scale));
    } else {
        return ParseDecimalSlow(s.substr(start, i - start));
    }
    return negative ? -value : value;
}

namespace {

// ---------------------------------------------------------------------------
// The object text: the file's bytes up to character 26, taken a line at a
// time. A line ends at CR, CRLF or a lone LF. The file is streamed: a pass
// reads the lines it needs and no more, so what follows the data (padding,
// however long) is never read, and only one line is held at a time.

// Far longer than any line of a real object (a polygon of 4,097 corners
// is some 100 KB); a longer one is refused, not held.
constexpr size_t kMaxLineBytes = size_t{16} << 20;

struct ObjectText {
    const std::string& file_name;
    std::FILE* in = nullptr;
    std::string head;     // the file's first 512 bytes, to tell a file that is not text
    std::string current;  // the last physical line
    bool ended = false;   // at the end of the file or at character 26
    int line_number = 0;  // physical line last read, from 1

    explicit ObjectText(const std::string& name) : file_name(name) {
        // Only a regular file: a FIFO or a device would be waited on, or never end.
        if (FileIsRegular(file_name)) in = std::fopen(file_name.c_str(), "rb");
        if (!in) RaiseError(kErrCannotOpen, "cannot open file: " + file_name);
        std::setvbuf(in, nullptr, _IOFBF, 1 << 16);
        head.resize(512);
        head.resize(std::fread(head.data(), 1, head.size(), in));
        std::rewind(in);
    }
    ~ObjectText() { std::fclose(in); }
    ObjectText(const ObjectText&) = delete;
    ObjectText& operator=(const ObjectText&) = delete;

    bool NextPhysicalLine(std::string_view& line) {
        if (ended) return false;
        current.clear();
        int c;
        for (;;) {
            c = getc_unlocked(in);
            if (c == EOF || c == kEndOfText || c == '\r' || c == '\n') break;
            if (current.size() == kMaxLineBytes)
                RaiseError(kErrOutOfMemory, "out of memory: " + file_name + ", line " +
                                                std::to_string(line_number + 1) + " is longer than 16 MiB");
            current += static_cast<char>(c);
        }
        if (c == EOF && std::ferror(in)) RaiseError(kErrCannotOpen, "cannot read file: " + file_name);
        if (c == EOF || c == kEndOfText) {
            ended = true;
            if (current.empty()) return false;  // nothing after the last line end
        } else if (c == '\r') {
            const int next = getc_unlocked(in);
            if (next == kEndOfText || next == EOF) ended = true;
            else if (next != '\n') ungetc(next, in);
        }
        line = current;
        ++line_number;
        return true;
    }

    // The next line that carries data: blank lines and '#' comments are skipped.
    bool NextLine(std::string_view& line) {
        while (NextPhysicalLine(line)) {
            size_t k = 0;
            while (k < line.size() && IsBlank(line[k])) ++k;
            if (k < line.size() && line[k] != '#') return true;
        }
        return false;
    }

    std::string Where() const { return file_name + ", line " + std::to_string(line_number); }

    // Reads the next data line or reports the first missing one.
    std::string_view RequireLine(const std::string& what) {
        std::string_view line;
        if (head.empty()) RaiseError(kErrPastEnd, "input past end of file: " + file_name + ": the file is empty");
        if (!NextLine(line)) {
            RaiseError(kErrPastEnd, "input past end of file: " + file_name + ", line " +
                                        std::to_string(line_number + 1) + ": " + what + " is missing");
        }
        return line;
    }
};

// ---------------------------------------------------------------------------
// The field rule. Spaces and tabs both separate fields.

// A field that is not the last one read: the text up to the first blank.
// With no blank left it is empty text (0) and the rest stays as it is.
ext NextField(std::string_view& rest) {
    size_t k = 0;
    while (k < rest.size() && IsBlank(rest[k])) ++k;
    rest.remove_prefix(k);
    size_t p = 0;
    while (p < rest.size() && !IsBlank(rest[p])) ++p;
    if (p == rest.size()) return 0;
    const ext value = ReadNumber(rest.substr(0, p));
    rest.remove_prefix(p + 1);
    return value;
}

// The last field read from a line: the whole remainder.
ext LastField(std::string_view rest) { return ReadNumber(rest); }

std::string Show(ext v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10Lg", static_cast<long double>(v));
    return buf;
}

// A count or vertex number: ties-to-even into int16, or an overflow.
int StoreCount(const ObjectText& text, ext value, const char* what) {
    const ext r = RoundEven(value);
    if (!(r >= -32768.0L && r <= 32767.0L))
        RaiseError(kErrOverflow, "overflow: " + text.Where() + ": " + what + " " + Show(value) +
                                     " does not fit a 16-bit integer");
    return static_cast<int>(r);
}

float StoreCoordinate(const ObjectText& text, ext value) {
    const float f = StoreF32(value);
    if (!std::isfinite(f))
        RaiseError(kErrOverflow, "overflow: " + text.Where() + ": coordinate " + Show(value) +
                                     " is not a finite 32-bit float");
    return f;
}

// Vertex number as read, plus 1, rounded: a point number 1..point_count.
int16_t StoreVertex(const ObjectText& text, ext value, int point_count) {
    const ext r = RoundEven(value + 1);
    if (!(r >= -32768.0L && r <= 32767.0L))
        RaiseError(kErrOverflow, "overflow: " + text.Where() + ": vertex number " + Show(value) +
                                     " does not fit a 16-bit integer");
    const int v = static_cast<int>(r);
    if (v < 1 || v > point_count)
        RaiseError(kErrSubscript, "subscript out of range: " + text.Where() + ": vertex number " + Show(value) +
                                      " is outside 0 to " + std::to_string(point_count - 1));
    return static_cast<int16_t>(v);
}

}  // namespace

void ScanObject(const std::string& file_name) {
    ObjectText text(file_name);
    std::string_view header = text.RequireLine("the header line");

    // The name is the first field and the one blank that ends it.
    size_t k = 0;
    while (k < header.size() && IsBlank(header[k])) ++k;
    size_t p = k;
    while (p < header.size() && !IsBlank(header[p])) ++p;
    std::string name;
    std::string_view rest = header.substr(k);
    if (p < header.size()) {
        name = std::string(header.substr(k, p - k)) + ' ';
        rest = header.substr(p + 1);
    }
    const int points = StoreCount(text, NextField(rest), "point count");
    // A picture or another binary file named .plg reads as a count of 0.
    if (points <= 0 && text.head.find('\0') != std::string::npos)
        RaiseError(kErrSubscript, "subscript out of range: " + text.Where() +
                                      ": not a .plg (the file is not text: a .plg starts with a name and two counts)");
    if (points <= 0 || points > kMaxEntries)
        RaiseError(kErrSubscript, "subscript out of range: " + text.Where() + ": point count " +
                                      std::to_string(points) + " is not 1 to 4095");
    const int lines = StoreCount(text, LastField(rest), "polygon-line count");
    if (lines <= 0)
        RaiseError(kErrSubscript, "subscript out of range: " + text.Where() + ": polygon-line count " +
                                      std::to_string(lines) + " is 0 or less");

    for (int i = 1; i <= points; ++i)
        text.RequireLine("point line " + std::to_string(i) + " of " + std::to_string(points));

    int triangles = 0;
    for (int q = 1; q <= lines; ++q) {
        std::string_view line = text.RequireLine("polygon line " + std::to_string(q) + " of " +
                                                 std::to_string(lines));
        NextField(line);  // colour
        const int corners = StoreCount(text, NextField(line), "vertex count");
        if (corners >= 3) triangles += corners - 2;
        if (triangles > kMaxEntries)
            RaiseError(kErrSubscript, "subscript out of range: " + text.Where() +
                                          ": the polygons give more than 4095 triangles");
    }
    if (triangles == 0)
        RaiseError(kErrSubscript, "subscript out of range: " + text.Where() + ": the " + std::to_string(lines) +
                                      " polygon lines give no triangle");

    scene.object_name = name;
    scene.point_count = points;
    scene.poly_count = triangles;
}

void ReadObject(const std::string& file_name, int point_count, int poly_count) {
    if (point_count <= 0 || poly_count <= 0 || scene.point_x.size() < static_cast<size_t>(point_count) + 1 ||
        scene.poly_vertex.rows() < static_cast<size_t>(poly_count) + 1)
        RaiseError(kErrSubscript, "subscript out of range: " + file_name + ": the object tables do not hold " +
                                      std::to_string(point_count) + " points and " +
                                      std::to_string(poly_count) + " triangles");
    ObjectText text(file_name);
    text.RequireLine("the header line");

    for (int i = 1; i <= point_count; ++i) {
        std::string_view line =
            text.RequireLine("point line " + std::to_string(i) + " of " + std::to_string(point_count));
        const ext x = NextField(line);
        const ext y = NextField(line);
        const ext z = LastField(line);
        scene.point_x[i] = StoreCoordinate(text, x);
        scene.point_y[i] = StoreCoordinate(text, y);
        scene.point_z[i] = StoreCoordinate(text, z);
    }

    // Each polygon is a fan from its first corner: (v0, v1, v2), then
    // (v(k-1), v(k), v0); for four corners that is (a, b, c), (c, d, a).
    int t = 1;
    while (t <= poly_count) {
        std::string_view line = text.RequireLine("a polygon line for triangle " + std::to_string(t) + " of " +
                                                 std::to_string(poly_count));
        NextField(line);  // colour
        const int corners = StoreCount(text, NextField(line), "vertex count");
        if (corners < 3) continue;
        const int16_t first = StoreVertex(text, NextField(line), point_count);
        int16_t previous = StoreVertex(text, NextField(line), point_count);
        for (int k = 2; k < corners; ++k) {
            const ext raw = (k == corners - 1) ? LastField(line) : NextField(line);
            const int16_t current = StoreVertex(text, raw, point_count);
            if (t > poly_count)
                RaiseError(kErrSubscript, "subscript out of range: " + text.Where() +
                                              ": more triangles than the first pass counted");
            scene.poly_vertex(t, 1) = (k == 2) ? first : previous;
            scene.poly_vertex(t, 2) = (k == 2) ? previous : current;
            scene.poly_vertex(t, 3) = (k == 2) ? current : first;
            ++t;
            previous = current;
        }
    }
}

void LoadObject(const std::string& file_name, int point_count, int poly_count) {
    ReadObject(file_name, point_count, poly_count);
    PrepareMesh();
}

}  // namespace vx
