/*
 * Finds the OBJ lines whose first word is `o` or `usemtl`, to count them or to leave them out.
 * Feed holds the one set of rules, a small state machine, and the text count, the file count and
 * the filter all go through it. Its state lasts between calls, so a line may be split across
 * pieces.
 */
#include "model/obj_name_lines.h"

#include <cstdio>
#include <memory>

namespace vx {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }
bool IsNameWord(std::string_view word) { return word == "o" || word == "usemtl"; }

}  // namespace

void ObjNameLineCounter::Feed(std::string_view piece) {
    for (const char c : piece) {
        if (IsLineEnd(c)) {
            // For a bare "o" with no blank after it. In a CRLF the LF finds kStart, so the line is
            // not counted twice.
            if (state_ == kWord && IsNameWord(word_)) ++count_;
            state_ = kStart;
            word_.clear();
            continue;
        }
        switch (state_) {
            case kStart:
                if (IsBlank(c)) break;
                state_ = kWord;
                [[fallthrough]];
            case kWord:
                if (IsBlank(c)) {
                    if (IsNameWord(word_)) ++count_;
                    state_ = kRest;
                } else if (word_.size() < 6) {
                    word_ += c;
                } else {
                    state_ = kRest;  // longer than "usemtl"
                }
                break;
            case kRest:
                break;
        }
    }
}

size_t CountObjNameLines(std::string_view text) {
    ObjNameLineCounter counter;
    counter.Feed(text);
    return counter.count();
}

std::optional<size_t> CountObjNameLinesOfFile(const std::string& file) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
    if (!in) return std::nullopt;
    ObjNameLineCounter counter;
    char piece[1 << 16];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, in.get())) > 0) counter.Feed(std::string_view(piece, n));
    // fread returns 0 for an error as for the end of the file; a partial count is not passed off
    // as the whole.
    if (std::ferror(in.get())) return std::nullopt;
    return counter.count();
}

std::string WithoutObjNameLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        // Line ends that follow go with their line: "o a\r\n\r\nv 1\n" splits into "o a\r\n\r\n"
        // and "v 1\n", and only the second is kept.
        size_t end = 0;
        while (end < text.size() && !IsLineEnd(text[end])) ++end;
        while (end < text.size() && IsLineEnd(text[end])) ++end;  // the line with its end
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end);
        if (CountObjNameLines(line) == 0) out.append(line);
    }
    return out;
}

}  // namespace vx
