/*
 * Opens regular files for reading and says in words why one is refused. For a file that must lie
 * in a folder, the path is first resolved to its real form, with links and ".." gone, then
 * compared with the folder, and that same resolved path is opened. Both public openers end in
 * OpenRegular, and a descriptor they return is the caller's to close.
 */
#include "platform/inside_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vx {
namespace {

std::string RealPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result, which must be freed here. On failure
    // errno is left for the caller to read.
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return "";
    std::string out(real);
    std::free(real);
    return out;
}

bool IsInside(const std::string& folder, const std::string& real) {
    if (folder.empty()) return false;
    // The root already ends in the slash that the general test looks for after the folder's name.
    if (folder == "/") return real.size() > 1 && real[0] == '/';
    // For /a/m, the path /a/m/t.png passes; /a/mx/t.png fails for want of the slash, and /a/m
    // itself is too short.
    return real.size() > folder.size() + 1 && real.compare(0, folder.size(), folder) == 0 &&
           real[folder.size()] == '/';
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder";
    if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
    return "is not a regular file";
}

// A regular file's descriptor by its path as given (the model itself),
// never blocking on a FIFO.
int OpenRegular(const std::string& path, std::string& problem, int flags = 0) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        problem = errno == ENOENT ? "does not exist" : std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        problem = KindOf(st.st_mode);
        return -1;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags);
    if (fd < 0) {
        problem = std::strerror(errno);
        return -1;
    }
    // What was opened, not what the name was a moment before.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Asked again to tell the two failures apart: a wrong kind of file or an fstat that
        // failed.
        problem = fstat(fd, &st) == 0 ? KindOf(st.st_mode) : std::strerror(errno);
        close(fd);
        return -1;
    }
    // O_NONBLOCK was for the open alone; later reads are ordinary ones.
    fcntl(fd, F_SETFL, 0);
    return fd;
}

}  // namespace

int OpenRegularFile(const std::string& path, std::string& problem) { return OpenRegular(path, problem); }

std::string ModelFolderOf(const std::string& model_file) {
    const size_t slash = model_file.find_last_of('/');
    if (slash == std::string::npos) return RealPath(".");
    // "/m.obj" has its slash at 0, where the part before it would be empty, so the root is named
    // outright.
    return RealPath(slash == 0 ? "/" : model_file.substr(0, slash));
}

int OpenInsideFolder(const std::string& folder, const std::string& path, std::string& problem) {
    const std::string real = RealPath(path);
    if (real.empty()) {
        problem = errno == ENOENT ? "does not exist" : std::strerror(errno);
        return -1;
    }
    if (!IsInside(folder, real)) {
        problem = "is outside the model's folder";
        return -1;
    }
    // The real path has no link left to follow; one put there since is not followed.
    return OpenRegular(real, problem, O_NOFOLLOW);
}

}  // namespace vx
