// A forked child process that dies with its parent, and the words for how
// it ended.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace vx {

class ForkedChild {
public:
    ForkedChild() = default;
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;
    ForkedChild(ForkedChild&& other) noexcept;
    ~ForkedChild();  // a child still running is killed and collected

    // Forks. The child is killed when this process ends (checked after the
    // fork: a parent already gone ends it at once), has `cpu_seconds` of
    // processor time if that is not 0, and leaves with _exit(body()), 2 if
    // body throws; nothing buffered is written twice. False if the fork
    // failed (errno says why).
    bool Start(const std::function<int()>& body, int cpu_seconds = 0);

    bool running() const { return pid_ > 0; }

    // Collects the child if it has ended, or waits for it when `wait`; true
    // once it is collected.
    bool Collect(bool wait);

    // Kills the child (SIGKILL); with `seconds`, because its time was up,
    // which its end then says.
    void Kill(int seconds = 0);

    // Leaves the child to end on its own, collected then without anyone
    // waiting (its freeing of memory costs the caller nothing).
    void Release();

    int status() const { return status_; }
    // Killed for its time (by Kill(seconds) or by the processor-time limit).
    bool timed_out() const;

    // How the collected child ended, after `who`: "the importer crashed
    // (Segmentation fault)", "... was killed (SIGKILL)", "... failed (exit
    // status 4)", "... did not finish within 60 s"; "" for exit status 0.
    std::string Describe(const std::string& who) const;

private:
    pid_t pid_ = 0;
    int status_ = 0;
    int cpu_seconds_ = 0;  // the limit given to Start
    double cpu_used_ = 0;  // processor time the collected child took
    int late_ = 0;         // Kill's seconds
};

}  // namespace vx
