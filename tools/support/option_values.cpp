/*
 * Parses option text strictly: a deviation gives nullopt, never a partial result. TripleCheck only
 * tests the text with ParseTriple, so the numbers have to be parsed again afterwards.
 */
#include "tools/support/option_values.h"

#include <exception>

namespace vx {

std::optional<std::array<long, 3>> ParseTriple(const std::string& text, long lo, long hi) {
    std::array<long, 3> v{};
    size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        size_t end = text.find(',', at);
        // A comma must follow the first two fields and not the third: "1,2" fails at k = 1,
        // "1,2,3,4" at k = 2.
        if ((end == std::string::npos) != (k == 2)) return std::nullopt;
        const std::string field = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (field.empty() || field.size() > 12) return std::nullopt;
        size_t used = 0;
        long value = 0;
        try {
            value = std::stol(field, &used, 10);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // stol stops quietly at the x of "5x" and skips leading blanks while counting them in
        // `used`, so both tests are needed.
        if (used != field.size() || field.find_first_of(" \t\n") != std::string::npos || value < lo || value > hi)
            return std::nullopt;
        v[k] = value;
        at = end + 1;
    }
    return v;
}

CLI::Validator TripleCheck(long lo, long hi) {
    return CLI::Validator(
        [lo, hi](std::string& text) -> std::string {
            // An empty string tells CLI11 that the value passed.
            if (ParseTriple(text, lo, hi)) return "";
            return "expected X,Y,Z, three whole numbers from " + std::to_string(lo) + " to " + std::to_string(hi) +
                   ", got \"" + text + "\"";
        },
        "X,Y,Z");
}

std::optional<std::array<int, 2>> ParseSize(const std::string& text) {
    const size_t x = text.find('x');
    // The longest valid text, "16384x16384", has 11 characters; the limit also keeps a field to
    // nine digits, which stoi can hold.
    if (x == std::string::npos || x == 0 || x + 1 >= text.size() || text.size() > 11) return std::nullopt;
    std::array<int, 2> v{};
    for (int k = 0; k < 2; ++k) {
        const std::string field = k == 0 ? text.substr(0, x) : text.substr(x + 1);
        if (field.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        v[k] = std::stoi(field);
        if (v[k] < 1 || v[k] > 16384) return std::nullopt;
    }
    return v;
}

}  // namespace vx
