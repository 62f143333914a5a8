#include "sandbox/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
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

#include "core/fatal_error.h"
#include "platform/interruption.h"
#include "sandbox/forked_child.h"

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
bool SaysOutOfMemory(const char* report) {
    for (const char* sign : {"out-of-memory", "out of memory", "allocation-size-too-big", "requested allocation size",
                             "Failed to mmap", "failed to mmap", "failed to allocate", "ReserveShadowMemoryRange failed"})
        if (std::strstr(report, sign)) return true;
    return false;
}
void OnSanitizerReport(const char* report) {
    if (SaysOutOfMemory(report)) out_of_memory = true;
}
// The sanitizer's own failures to map memory (its allocator's, its shadow's)
// are no error reports: they are printed, then the process dies. They go to
// this file, read back at the death.
int report_fd = -1;
void OnSanitizerDeath() {
    static char text[1 << 16];
    ssize_t n = 0;
    if (report_fd >= 0 && lseek(report_fd, 0, SEEK_SET) == 0) n = read(report_fd, text, sizeof text - 1);
    text[n > 0 ? n : 0] = 0;
    if (out_of_memory || SaysOutOfMemory(text)) _exit(3);
    if (n > 0 && write(2, text, static_cast<size_t>(n)) < 0) {
    }  // the report belongs on the console after all
}
void CatchSanitizerReports() {
    __asan_set_error_report_callback(OnSanitizerReport);
    __sanitizer_set_death_callback(OnSanitizerDeath);
    report_fd = memfd_create("sanitizer-report", MFD_CLOEXEC);
    if (report_fd >= 0) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(report_fd)));
}
#else
constexpr bool kSanitized = false;
#endif

ChildLimits limits;

// The reply: a status byte, then the length and the bytes of the result
// (kDone) or of a FileRejected's message (kRejected).
enum : uint8_t { kDone = 0, kRejected = 1 };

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

int ChildMain(int fd, const std::function<std::vector<char>()>& work) {
    // Faults end the child plainly: no handler of the parent's (a sanitizer's,
    // a fuzzer's) reports them as its own.
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) signal(sig, SIG_DFL);
    // Ctrl-C ends a reader at once, whatever the parent makes of it.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
#ifdef VX_ADDRESS_SANITIZER
    CatchSanitizerReports();
#endif
    // Memory: what is held now and a fixed budget; more fails as an
    // allocation (a private mapping or brk beyond RLIMIT_DATA).
    const rlimit data{static_cast<rlim_t>(DataInUse() + limits.memory), static_cast<rlim_t>(DataInUse() + limits.memory)};
    setrlimit(RLIMIT_DATA, &data);
    uint8_t status = kDone;
    std::vector<char> result;
    try {
        result = work();
    } catch (const FileRejected& e) {
        status = kRejected;
        const std::string message = e.what();
        result.assign(message.begin(), message.end());
    } catch (const std::bad_alloc&) {
        return 3;
    } catch (...) {
        std::abort();  // as an exception no one catches ends: "crashed (Aborted)"
    }
    const uint64_t n = result.size();
    const bool ok = WriteAll(fd, &status, 1) && WriteAll(fd, &n, 8) && WriteAll(fd, result.data(), result.size());
    return ok ? 0 : 4;
}

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

enum class Reply { kWhole, kCut, kLate, kInterrupted };

// The child's reply: its header (status byte, length), then that many
// bytes; kCut when the pipe closes first, kLate when the time is up.
Reply ReadReply(int fd, std::vector<char>& reply, double deadline) {
    size_t want = 9;
    reply.resize(want);
    size_t have = 0;
    while (have < want) {
        const double left = deadline - Now();
        if (left <= 0) return Reply::kLate;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (r < 0 && errno == EINTR && InterruptionSignal() != 0) return Reply::kInterrupted;
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return Reply::kCut;
        if (r == 0) return Reply::kLate;
        const ssize_t n = read(fd, reply.data() + have, want - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Reply::kCut;
        have += static_cast<size_t>(n);
        if (have == 9 && want == 9) {
            uint64_t length = 0;
            std::memcpy(&length, reply.data() + 1, 8);
            if (length > (1ull << 40)) return Reply::kCut;
            want = 9 + static_cast<size_t>(length);
            reply.resize(want);
        }
    }
    return Reply::kWhole;
}

}  // namespace

void SetChildLimits(const ChildLimits& l) { limits = l; }
ChildLimits CurrentChildLimits() { return limits; }

std::vector<char> RunInChild(const std::function<std::vector<char>()>& work, const std::string& file,
                             unsigned long long /*file_bytes*/) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) RejectFile(file, std::string("cannot start the importer (") + std::strerror(errno) + ")");
    ForkedChild child;
    const bool started = child.Start(
        [&] {
            close(fds[0]);
            return ChildMain(fds[1], work);
        },
        limits.seconds);
    const int start_errno = errno;
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        RejectFile(file, std::string("cannot start the importer (") + std::strerror(start_errno) + ")");
    }
    std::vector<char> reply;
    const Reply got = ReadReply(fds[0], reply, Now() + limits.seconds);
    close(fds[0]);
    if (got == Reply::kWhole) {
        // A whole reply is the answer, however the child then ends; its
        // exit (the freeing of all the reader held) is not waited for.
        if (!child.Collect(false)) child.Release();
    } else {
        if (got == Reply::kLate) child.Kill(limits.seconds);
        if (got == Reply::kInterrupted) child.Kill();
        child.Collect(true);
        const int status = child.status();
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code == 3) RejectFile(file, "reading it needs more memory than allowed");
        if (kSanitized && code > 0) {
            std::fprintf(stderr, "the import child of %s ended with status %d (a sanitizer's report above)\n",
                         file.c_str(), code);
            std::abort();
        }
        if (got == Reply::kInterrupted) RejectFile(file, "interrupted");
        const std::string end = child.Describe("the importer");
        RejectFile(file, end.empty() ? "the importer's reply is cut short" : end);
    }
    const uint8_t kind = static_cast<uint8_t>(reply[0]);
    if (kind == kRejected) throw FileRejected(std::string(reply.begin() + 9, reply.end()));
    return std::vector<char>(reply.begin() + 9, reply.end());
}

}  // namespace vx
