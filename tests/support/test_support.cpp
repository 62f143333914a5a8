#include "tests/support/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace vx::test {

std::string SourcePath(const std::string& relative) { return std::string(VELTRIX_SOURCE_DIR) + "/" + relative; }

std::string WriteTempFile(const std::string& name, const std::string& contents) {
    static int counter = 0;
    const std::string dir = "/tmp/veltrix-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    std::string cmd_dir = dir;
    ::mkdir(cmd_dir.c_str(), 0700);
    const std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string HashBytes(const void* data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

}  // namespace vx::test
