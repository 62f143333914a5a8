// Assimp's OBJ reader looks every `o` and `usemtl` name up in a list of
// those seen, so a file of 100,000 of them (1.7 MB) takes half a minute
// and more. Neither matters to the import: the scene's meshes are joined
// into one and materials are not read. A file with more than a few
// thousand is read without them; any other is read as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

constexpr size_t kMaxObjNameLines = 4096;

// The `o` and `usemtl` lines of OBJ text, fed in pieces of any size.
class ObjNameLineCounter {
public:
    void Feed(std::string_view piece);
    size_t count() const { return count_; }

private:
    enum { kStart, kWord, kRest } state_ = kStart;
    std::string word_;
    size_t count_ = 0;
};

size_t CountObjNameLines(std::string_view text);
// Of a file, read in pieces; nothing if it cannot be read.
std::optional<size_t> CountObjNameLinesOfFile(const std::string& file);

// The text without its `o` and `usemtl` lines.
std::string WithoutObjNameLines(std::string_view text);

}  // namespace vx
