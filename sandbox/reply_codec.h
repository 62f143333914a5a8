// Tables in a child's reply: each a length, then its elements' bytes. A
// reply that ends early or holds less than a length says is refused.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/fatal_error.h"

namespace vx {

template <class T>
inline void AppendTable(std::vector<char>& out, const std::vector<T>& values) {
    const uint64_t n = values.size();
    out.insert(out.end(), reinterpret_cast<const char*>(&n), reinterpret_cast<const char*>(&n) + 8);
    out.insert(out.end(), reinterpret_cast<const char*>(values.data()),
               reinterpret_cast<const char*>(values.data() + values.size()));
}

template <class T>
inline std::vector<T> TakeTable(const std::vector<char>& in, size_t& at, const std::string& file) {
    uint64_t n = 0;
    if (in.size() - at < 8) RejectFile(file, "the importer's reply is cut short");
    std::memcpy(&n, in.data() + at, 8);
    at += 8;
    if (n > (in.size() - at) / sizeof(T)) RejectFile(file, "the importer's reply is cut short");
    std::vector<T> values(n);
    if (n > 0) std::memcpy(values.data(), in.data() + at, n * sizeof(T));  // an empty table has no data pointer
    at += n * sizeof(T);
    return values;
}

}  // namespace vx
