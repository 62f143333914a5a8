/*
 * Vets a printf pattern by scanning it by hand, then formats a frame number with it; the
 * formatting hands the pattern straight to snprintf, so it relies on the check having passed.
 */
#include "tools/support/frame_pattern.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vx {

bool CheckFramePattern(const std::string& pattern, std::string& reason) {
    auto digits = [&](size_t& j) {
        const size_t from = j;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') ++j;
        return j - from;
    };
    // snprintf stops at the first NUL, so the rest of the pattern would silently drop out of the
    // name.
    if (pattern.find('\0') != std::string::npos) {
        reason = "the frame pattern holds a NUL character";
        return false;
    }
    int conversions = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        // In "f%04d.png" i is 1: the flag loop takes the 0, digits takes the 4, and j stops at 4,
        // on the d.
        size_t j = i + 1;
        while (j < pattern.size() && pattern[j] != '\0' && std::strchr("-+ 0", pattern[j]) != nullptr) ++j;
        bool fits = digits(j) <= 2;
        if (j < pattern.size() && pattern[j] == '.') {
            ++j;
            fits = digits(j) <= 2 && fits;
        }
        const std::string directive = pattern.substr(i, std::min(j + 1, pattern.size()) - i);
        // Length modifiers such as the l of %ld are refused too, since the argument is a plain
        // int.
        if (j >= pattern.size() || pattern[j] == '\0' || std::strchr("diu", pattern[j]) == nullptr) {
            reason = "the frame pattern takes one %d and no other directive (%% for a percent sign), found \"" +
                     directive + "\"";
            return false;
        }
        if (!fits) {
            reason = "the frame pattern's width and precision take at most two digits (found \"" + directive + "\")";
            return false;
        }
        ++conversions;
        i = j;
    }
    if (conversions != 1) {
        reason = conversions == 0 ? "the frame pattern needs one %d for the frame number"
                                  : "the frame pattern takes only one %d";
        return false;
    }
    return true;
}

// The conversion gives at most 100 characters, a sign and 99 digits, which the 256 spare bytes
// hold along with the final NUL.
std::string FrameFileName(const std::string& pattern, int frame) {
    // Widths and precisions have at most two digits, so this always fits.
    std::vector<char> name(pattern.size() + 256);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(name.data(), name.size(), pattern.c_str(), frame);
#pragma GCC diagnostic pop
    return name.data();
}

}  // namespace vx
