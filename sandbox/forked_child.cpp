#include "sandbox/forked_child.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace vx {
namespace {

bool IsFault(int sig) {
    for (int fault : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        if (sig == fault) return true;
    return false;
}

pid_t WaitFor(pid_t pid, int& status, rusage& usage, bool wait) {
    pid_t r;
    do r = wait4(pid, &status, wait ? 0 : WNOHANG, &usage);
    while (r < 0 && errno == EINTR);
    return r;
}

// Released children are collected by one thread, started before the first
// fork and idle in read() and wait4() from then on. A thread that starts,
// ends or allocates during a fork can leave the child a lock of the
// allocator held for ever (a sanitizer's allocator has no fork handler):
// a thread started for each release made one import in thirty hang.
std::mutex reaper_lock;
int reaper_fd = -1;      // the write end; pids go in
pid_t reaper_owner = 0;  // the process the thread runs in (not a forked copy)

void StartReaper() {
    std::lock_guard<std::mutex> hold(reaper_lock);
    if (reaper_fd >= 0 && reaper_owner == getpid()) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::atomic<bool> ready{false};
    try {
        std::thread([in = fds[0], &ready] {
            ready = true;
            pid_t pid;
            while (read(in, &pid, sizeof pid) == sizeof pid) {
                int status = 0;
                rusage usage{};
                WaitFor(pid, status, usage, true);
            }
        }).detach();
    } catch (const std::system_error&) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    while (!ready) sched_yield();  // past its start before anyone forks
    reaper_fd = fds[1];
    reaper_owner = getpid();
}

}  // namespace

ForkedChild::ForkedChild(ForkedChild&& other) noexcept
    : pid_(other.pid_),
      status_(other.status_),
      cpu_seconds_(other.cpu_seconds_),
      cpu_used_(other.cpu_used_),
      late_(other.late_) {
    other.pid_ = 0;
}

ForkedChild::~ForkedChild() {
    if (!running()) return;
    Kill();
    Collect(true);
}

bool ForkedChild::Start(const std::function<int()>& body, int cpu_seconds) {
    StartReaper();
    const pid_t parent = getpid();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The death signal comes when the parent ends; one that ended
        // before it was asked for is seen as a new parent.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(2);
        if (cpu_seconds > 0) {
            const rlimit cpu{static_cast<rlim_t>(cpu_seconds), static_cast<rlim_t>(cpu_seconds) + 1};
            setrlimit(RLIMIT_CPU, &cpu);
        }
        int code = 2;
        try {
            code = body();
        } catch (...) {
        }
        _exit(code);  // no exit handlers, no stdio flush: those are the parent's
    }
    pid_ = pid;
    status_ = 0;
    cpu_seconds_ = cpu_seconds;
    cpu_used_ = 0;
    late_ = 0;
    return true;
}

bool ForkedChild::Collect(bool wait) {
    if (!running()) return true;
    int status = 0;
    rusage usage{};
    const pid_t r = WaitFor(pid_, status, usage, wait);
    if (r == 0) return false;
    if (r < 0) {
        // Not ours to collect (someone else took it): say it was lost.
        status = W_EXITCODE(255, 0);
    }
    pid_ = 0;
    status_ = status;
    cpu_used_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return true;
}

void ForkedChild::Kill(int seconds) {
    if (!running()) return;
    kill(pid_, SIGKILL);
    if (seconds > 0) late_ = seconds;
}

void ForkedChild::Release() {
    if (!running()) return;
    const pid_t pid = pid_;
    pid_ = 0;
    {
        std::lock_guard<std::mutex> hold(reaper_lock);
        if (reaper_fd >= 0 && reaper_owner == getpid() && write(reaper_fd, &pid, sizeof pid) == sizeof pid) return;
    }
    int status = 0;
    rusage usage{};
    WaitFor(pid, status, usage, true);
}

bool ForkedChild::timed_out() const {
    if (late_ > 0) return true;
    if (cpu_seconds_ <= 0 || !WIFSIGNALED(status_)) return false;
    const int sig = WTERMSIG(status_);
    // The soft limit sends SIGXCPU, the hard one a second later SIGKILL.
    return sig == SIGXCPU || (sig == SIGKILL && cpu_used_ >= cpu_seconds_);
}

std::string ForkedChild::Describe(const std::string& who) const {
    if (timed_out()) return who + " did not finish within " + std::to_string(late_ > 0 ? late_ : cpu_seconds_) + " s";
    if (WIFSIGNALED(status_)) {
        const int sig = WTERMSIG(status_);
        if (IsFault(sig)) return who + " crashed (" + strsignal(sig) + ")";
        // Before its time: the kernel's out-of-memory killer, or a person.
        if (sig == SIGKILL) return who + " was stopped (killed, perhaps for lack of memory)";
        const char* name = sigabbrev_np(sig);
        return who + " was killed by " + (name ? std::string("SIG") + name : "signal " + std::to_string(sig));
    }
    if (WIFEXITED(status_) && WEXITSTATUS(status_) == 0) return "";
    if (WIFEXITED(status_)) return who + " failed (exit status " + std::to_string(WEXITSTATUS(status_)) + ")";
    return who + " ended abnormally";
}

}  // namespace vx
