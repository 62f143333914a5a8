#include "platform/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/interruption.h"

namespace vx {
namespace {

// The mode a new file gets from open(..., 0666).
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The file a name stands for: through a symbolic link to the file itself,
// so that the link stays a link.
std::string Resolved(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string resolved = real;
    std::free(real);
    return resolved;
}

// renameat2's RENAME_NOREPLACE, or a hard link where the file system has no
// such rename.
int RenameIfFree(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (link(from, to) != 0) return -1;
    unlink(from);
    return 0;
}

std::string Shown(const std::string& path) { return path == "-" ? "standard output" : path; }

}  // namespace

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Fail(int error_number) {
    errno_ = error_number ? error_number : EIO;
    error_ = "cannot write " + Shown(path_) + ": " + std::strerror(errno_);
    Abandon();
    return false;
}

bool OutputFile::Open(const std::string& path) {
    Abandon();
    path_ = path;
    error_.clear();
    errno_ = 0;
    if (path == "-") {
        file_ = stdout;
        standard_output_ = true;
        return true;
    }
    const std::string target = Resolved(path);
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    int fd;
    if ((exists && !S_ISREG(st.st_mode)) || (!exists && errno == ENOENT && target != path)) {
        // A device, a FIFO, or a link to a file not there yet.
        fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) return Fail(errno);
    } else {
        const size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
        // Hidden, and short enough for any file system's name limit.
        std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        if (base.size() > 200) base.resize(200);
        std::string name = folder + "." + base + ".XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return Fail(errno);
        temporary_ = name;
        // mkstemp makes it 0600: as a new file would be, or as the old one was.
        if (fchmod(fd, exists ? st.st_mode & 07777 : NewFileMode()) != 0) {
            const int e = errno;
            close(fd);
            return Fail(e);
        }
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
        const int e = errno;
        close(fd);
        return Fail(e);
    }
    target_ = target;
    errno = 0;
    return true;
}

bool OutputFile::Commit(bool replace) {
    if (!file_) return Fail(errno_ ? errno_ : EBADF);
    if (std::fflush(file_) != 0 || std::ferror(file_)) return Fail(errno);
    if (standard_output_) {
        file_ = nullptr;
        return true;
    }
    if (!temporary_.empty() && fsync(fileno(file_)) != 0) return Fail(errno);
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0) return Fail(errno);
    if (temporary_.empty()) return true;
    if (InterruptionSignal() != 0 && !keep_when_interrupted_) return Fail(EINTR);
    const int renamed = replace ? rename(temporary_.c_str(), target_.c_str())
                                : RenameIfFree(temporary_.c_str(), target_.c_str());
    if (renamed != 0) return Fail(errno);
    temporary_.clear();
    return true;
}

void OutputFile::Abandon() {
    if (file_ && !standard_output_) std::fclose(file_);
    file_ = nullptr;
    standard_output_ = false;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

bool WriteWholeFile(const std::string& path, const std::function<bool(std::FILE*)>& write, std::string& error) {
    OutputFile out;
    if (!out.Open(path)) {
        error = out.error();
        return false;
    }
    const bool written = write(out.stream());
    const int write_errno = errno;
    if (!written) {
        // A failure of the writer's own may have left the stream clean.
        out.Abandon();
        error = "cannot write " + Shown(path) + ": " + std::strerror(write_errno ? write_errno : EIO);
        return false;
    }
    if (!out.Commit()) {
        error = out.error();
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string& error) {
    return WriteWholeFile(
        path, [&](std::FILE* f) { return std::fwrite(data, 1, size, f) == size; }, error);
}

}  // namespace vx
