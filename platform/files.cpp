#include "platform/files.h"

#include <sys/stat.h>

#include <cstdio>

namespace vx {

bool FileIsRegular(const std::string& name) {
    struct stat st;
    return !name.empty() && stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileReadAll(const std::string& name, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace vx
