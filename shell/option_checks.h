// Checks and messages of the command lines, in a user's words, the same
// in every program.
#pragma once

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace vx {

// A whole number from lo to hi: "expected a whole number from 0 to 10000,
// got "abc"".
inline CLI::Validator WholeNumber(long long lo, long long hi) {
    return CLI::Validator(
        [lo, hi](std::string& text) {
            const char* start = text.c_str();
            char* end = nullptr;
            errno = 0;
            const long long v = std::strtoll(start, &end, 10);
            if (!text.empty() && *end == '\0' && errno == 0 && v >= lo && v <= hi && text.find(' ') == std::string::npos)
                return std::string();
            return "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", got \"" +
                   text + "\"";
        },
        "");
}

// CLI11's message of a fault, with its own phrases put in a user's words.
inline std::string OptionFault(const CLI::ParseError& e) {
    std::string text = e.what();
    static const std::string at_most = "At Most 1 required but received ";
    if (const size_t at = text.find(at_most); at != std::string::npos) {
        const size_t digits = at + at_most.size();
        size_t end = digits;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end > digits) text.replace(at, end - at, "given " + text.substr(digits, end - digits) + " times; give it once");
    }
    return text;
}

}  // namespace vx
