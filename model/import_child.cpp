#include "model/import_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "shell/state/fatal_error.h"

#if defined(__SANITIZE_ADDRESS__)
#define VX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef VX_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace vx {
namespace {

#ifdef VX_ADDRESS_SANITIZER
// A sanitized build must not take its own faults in the child for the
// file's (they fail loudly in the parent), but the sanitizer's allocator
// reports a file's huge request as an error of its own: that one is the
// limit doing its work.
constexpr bool kSanitized = true;
bool out_of_memory = false;
void OnSanitizerReport(const char* report) {
    for (const char* sign : {"out-of-memory", "out of memory", "allocation-size-too-big", "requested allocation size"})
        if (std::strstr(report, sign)) out_of_memory = true;
}
void OnSanitizerDeath() {
    if (out_of_memory) _exit(3);
}
#else
constexpr bool kSanitized = false;
#endif

ChildLimits limits;

// The reply: a status byte, then for 0 the counts and the arrays, for 1 a
// FileRejected's message.
enum : uint8_t { kMesh = 0, kRejected = 1 };

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The data segment this process already has (VmData), in bytes.
unsigned long long DataInUse() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmData:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    return 0;
}

[[noreturn]] void ChildMain(int fd, const std::function<MeshData()>& work, unsigned long long file_bytes) {
    // Faults end the child plainly: no handler of the parent's (a sanitizer's,
    // a fuzzer's) reports them as its own.
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) signal(sig, SIG_DFL);
#ifdef VX_ADDRESS_SANITIZER
    __asan_set_error_report_callback(OnSanitizerReport);
    __sanitizer_set_death_callback(OnSanitizerDeath);
#endif
    // Memory: what is held now and a budget; more fails as an allocation
    // (a private mapping or brk beyond RLIMIT_DATA).
    const unsigned long long budget = limits.memory + limits.memory_per_file_byte * file_bytes;
    const rlimit data{static_cast<rlim_t>(DataInUse() + budget), static_cast<rlim_t>(DataInUse() + budget)};
    setrlimit(RLIMIT_DATA, &data);
    const rlimit cpu{static_cast<rlim_t>(limits.seconds), static_cast<rlim_t>(limits.seconds + 1)};
    setrlimit(RLIMIT_CPU, &cpu);
    uint8_t status = kMesh;
    std::string message;
    MeshData mesh;
    try {
        mesh = work();
    } catch (const FileRejected& e) {
        status = kRejected;
        message = e.what();
    } catch (const std::bad_alloc&) {
        _exit(3);
    }
    bool ok = WriteAll(fd, &status, 1);
    if (status == kRejected) {
        const uint64_t n = message.size();
        ok = ok && WriteAll(fd, &n, 8) && WriteAll(fd, message.data(), message.size());
    } else {
        const uint64_t points = mesh.xyz.size(), corners = mesh.corners.size();
        ok = ok && WriteAll(fd, &points, 8) && WriteAll(fd, &corners, 8) &&
             WriteAll(fd, mesh.xyz.data(), points * sizeof(float)) &&
             WriteAll(fd, mesh.corners.data(), corners * sizeof(int32_t));
    }
    _exit(ok ? 0 : 4);  // no exit handlers, no stdio flush: those are the parent's
}

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// All the child writes, until it closes the pipe or the time is up.
bool ReadReply(int fd, std::vector<char>& reply, double deadline) {
    char buffer[1 << 16];
    for (;;) {
        const double left = deadline - Now();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return r == 0 ? false : true;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        reply.insert(reply.end(), buffer, buffer + n);
    }
}

}  // namespace

void SetChildLimits(const ChildLimits& l) { limits = l; }
ChildLimits CurrentChildLimits() { return limits; }

MeshData RunInChild(const std::function<MeshData()>& work, const std::string& file, unsigned long long file_bytes) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) RejectFile(file, std::string("cannot start the importer (") + std::strerror(errno) + ")");
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        RejectFile(file, std::string("cannot start the importer (") + std::strerror(errno) + ")");
    }
    if (pid == 0) {
        close(fds[0]);
        ChildMain(fds[1], work, file_bytes);
    }
    close(fds[1]);
    std::vector<char> reply;
    const bool finished = ReadReply(fds[0], reply, Now() + limits.seconds);
    close(fds[0]);
    if (!finished) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!finished || (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)))
        RejectFile(file, "the importer did not finish within " + std::to_string(limits.seconds) + " s");
    if (WIFSIGNALED(status))
        RejectFile(file, std::string("the importer crashed on it (") + strsignal(WTERMSIG(status)) + ")");
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 3) RejectFile(file, "reading it needs more memory than allowed");
    if (code != 0) {
        if (kSanitized) {
            std::fprintf(stderr, "the import child of %s ended with status %d (a sanitizer's report above)\n",
                         file.c_str(), code);
            std::abort();
        }
        RejectFile(file, "the importer failed on it (exit status " + std::to_string(code) + ")");
    }
    // The reply, checked against its own counts.
    size_t at = 0;
    auto take = [&](void* to, size_t n) {
        if (reply.size() - at < n) RejectFile(file, "the importer's reply is cut short");
        if (n == 0) return;  // an empty table has no data pointer
        std::memcpy(to, reply.data() + at, n);
        at += n;
    };
    uint8_t kind = 0;
    take(&kind, 1);
    if (kind == kRejected) {
        uint64_t n = 0;
        take(&n, 8);
        if (n > reply.size()) RejectFile(file, "the importer's reply is cut short");
        std::string message(n, '\0');
        take(message.data(), n);
        throw FileRejected(message);
    }
    uint64_t points = 0, corners = 0;
    take(&points, 8);
    take(&corners, 8);
    if (points > reply.size() / sizeof(float) || corners > reply.size() / sizeof(int32_t))
        RejectFile(file, "the importer's reply is cut short");
    MeshData mesh;
    mesh.xyz.resize(points);
    mesh.corners.resize(corners);
    take(mesh.xyz.data(), points * sizeof(float));
    take(mesh.corners.data(), corners * sizeof(int32_t));
    for (const int32_t c : mesh.corners)
        if (c < 0 || static_cast<uint64_t>(c) >= points / 3) RejectFile(file, "the importer's reply names a point that is not there");
    return mesh;
}

}  // namespace vx
