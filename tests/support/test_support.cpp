/*
 * Gives tests paths in the source tree, throwaway files, a way to run the renderer as a child
 * process, and a compact fingerprint of bytes. Folders made for temporary files are listed in one
 * process-wide registry whose destructor deletes them at exit. The shared scratch folder is made
 * by the same route, so it needs no cleanup of its own.
 */
#include "tests/support/test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace vx::test {

std::string SourcePath(const std::string& relative) { return std::string(VELTRIX_SOURCE_DIR) + "/" + relative; }

namespace {

// The scratch folders of this process, removed when it ends (not by a
// forked child that exits normally).
struct ScratchFolders {
    pid_t owner = getpid();
    std::vector<std::string> dirs;
    ~ScratchFolders() {
        // A forked child inherits this list and would otherwise delete folders its parent still
        // uses.
        if (getpid() != owner) return;
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        for (const std::string& dir : dirs) std::filesystem::remove_all(dir, ignored);
    }
};

ScratchFolders& Scratch() {
    static ScratchFolders folders;
    return folders;
}

}  // namespace

// The counter gives each call its own folder, so two calls with the same name do not overwrite
// each other.
std::string WriteTempFile(const std::string& name, const std::string& contents) {
    static int counter = 0;
    const std::string dir = "/tmp/veltrix-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    if (::mkdir(dir.c_str(), 0700) == 0) Scratch().dirs.push_back(dir);
    const std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string& ScratchFolder() {
    static const std::string dir = [] {
        const std::string marker = WriteTempFile("marker", "");
        // Cuts the file name off: /tmp/veltrix-test-41-0/marker gives /tmp/veltrix-test-41-0.
        return marker.substr(0, marker.rfind('/'));
    }();
    return dir;
}

int RunRender(const std::string& args) {
    std::string expanded = args;
    // Each search restarts at the front; this ends because the folder's path contains no $T.
    for (size_t at; (at = expanded.find("$T")) != std::string::npos;) expanded.replace(at, 2, ScratchFolder());
    const std::string command = "cd '" + SourcePath("assets") + "' && '" + std::string(VELTRIX_BINARY_DIR) +
                                "/veltrix-render' " + expanded + " </dev/null";
    // The status is in wait format, so it must be unpacked: on Linux, exit code 2 arrives as 512.
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string HashBytes(const void* data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        h ^= p[i];
        // Unsigned overflow wraps modulo 2^64, which the hash relies on.
        h *= 1099511628211ull;
    }
    // Sixteen digits and the terminator; zero padding keeps the length fixed.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

}  // namespace vx::test
