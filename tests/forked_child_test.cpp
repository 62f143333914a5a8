// Children of the viewer: each end worded once (crash, kill, exit status,
// time), every child gone within a second of its parent however the parent
// ends, and an import child collected once its reply is in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/fatal_error.h"
#include "sandbox/child_process.h"
#include "sandbox/forked_child.h"

namespace {

using vx::ForkedChild;

[[noreturn]] void Die(int sig) {
    signal(sig, SIG_DFL);  // not a sanitizer's handler
    raise(sig);
    _exit(99);
}

[[noreturn]] int Spin() {
    volatile unsigned k = 0;
    for (;;) k = k + 1;
}

TEST(ForkedChild, EachEndIsWordedOnce) {
    struct Case {
        const char* name;
        std::function<int()> body;
        int cpu_seconds;
        int kill_after;  // Kill(seconds) after a moment, 0: not killed
        const char* words;
    } cases[] = {
        {"exit 0", [] { return 0; }, 0, 0, ""},
        {"exit 4", [] { return 4; }, 0, 0, "the child failed (exit status 4)"},
        {"throws", []() -> int { throw std::runtime_error("x"); }, 0, 0, "the child failed (exit status 2)"},
        {"segv", [] { Die(SIGSEGV); return 0; }, 0, 0, "the child crashed (Segmentation fault)"},
        {"abort", [] { Die(SIGABRT); return 0; }, 0, 0, "the child crashed (Aborted)"},
        // As the kernel's OOM killer would: not the time limit.
        {"sigkill", [] { Die(SIGKILL); return 0; }, 60, 0, "the child was stopped (killed, perhaps for lack of memory)"},
        {"sigterm", [] { Die(SIGTERM); return 0; }, 0, 0, "the child was killed by SIGTERM"},
        {"late", [] { pause(); return 0; }, 0, 7, "the child did not finish within 7 s"},
        {"cpu limit", Spin, 1, 0, "the child did not finish within 1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForkedChild child;
        ASSERT_TRUE(child.Start(c.body, c.cpu_seconds));
        if (c.kill_after > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            child.Kill(c.kill_after);
        }
        ASSERT_TRUE(child.Collect(true));
        EXPECT_FALSE(child.running());
        EXPECT_EQ(child.Describe("the child"), c.words);
    }
}

// The children of `pid` as the kernel lists them.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t p; list >> p;) children.push_back(p);
    return children;
}

// Gone, or a zombie no one has collected yet (it holds nothing).
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

template <class Done>
bool Within(std::chrono::milliseconds limit, Done done) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(ForkedChild, ChildrenEndWithTheirParent) {
    // The parent stands for the viewer: busy in an import, or with a child
    // of its own, when it is killed or interrupted.
    const struct {
        const char* name;
        std::function<void()> parent;
    } parents[] = {
        {"import", [] { vx::RunInChild([]() -> std::vector<char> { Spin(); return {}; }, "busy.obj", 10); }},
        {"forked child", [] {
             ForkedChild child;
             child.Start(Spin);
             pause();
         }},
    };
    for (const auto& p : parents) {
        for (int sig : {SIGKILL, SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(p.name) + ", signal " + std::to_string(sig));
            const pid_t parent = fork();
            ASSERT_GE(parent, 0);
            if (parent == 0) {
                try {
                    p.parent();
                } catch (...) {
                }
                _exit(0);
            }
            std::vector<pid_t> children;
            ASSERT_TRUE(Within(std::chrono::seconds(5), [&] { return !(children = ChildrenOf(parent)).empty(); }));
            kill(parent, sig);
            int status = 0;
            ASSERT_EQ(waitpid(parent, &status, 0), parent);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
            for (pid_t child : children) {
                EXPECT_TRUE(Within(std::chrono::seconds(1), [&] { return Ended(child); }))
                    << "child " << child << " outlived its parent";
                kill(child, SIGKILL);  // no stray spinner if it did
            }
        }
    }
}

// How an import child ended, in the file's refusal: a SIGKILL well within
// the time limit (the kernel's OOM killer) is not the time limit.
TEST(ForkedChild, AnImportChildsEndIsTheFilesRefusal) {
    const struct {
        const char* name;
        std::function<std::vector<char>()> work;
        const char* refusal;
    } cases[] = {
        {"killed", []() -> std::vector<char> { Die(SIGKILL); }, "k.obj: the importer was stopped (killed, perhaps for lack of memory)"},
        {"crashed", []() -> std::vector<char> { Die(SIGBUS); }, "k.obj: the importer crashed (Bus error)"},
        {"threw", []() -> std::vector<char> { throw 7; }, "k.obj: the importer crashed (Aborted)"},
        {"refused", []() -> std::vector<char> { vx::RejectFile("k.obj", "no"); }, "k.obj: no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            vx::RunInChild(c.work, "k.obj", 10);
            ADD_FAILURE() << "accepted";
        } catch (const vx::FileRejected& e) {
            EXPECT_EQ(std::string(e.what()), c.refusal);
        }
    }
}

// The threads of this process.
size_t ThreadCount() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.is_directory();
    return n;
}

TEST(ForkedChild, AnImportChildIsCollectedOnceItsReplyIsIn) {
    // Whatever collects released children is there before the first fork:
    // a thread started or ending while a child forks can leave it a lock
    // that no one releases.
    vx::RunInChild([]() -> std::vector<char> { return {}; }, "empty.obj", 0);
    const size_t threads = ThreadCount();
    // Many small blocks, as a reader leaves them: the child's exit takes a
    // while, which the reply does not wait for.
    const std::vector<char> reply = vx::RunInChild(
        []() -> std::vector<char> {
            for (int i = 0; i < 2000000; ++i) static_cast<char*>(std::malloc(48))[0] = 1;
            return {'o', 'k'};
        },
        "small.obj", 10);
    EXPECT_EQ(ThreadCount(), threads) << "a thread started for a released child";
    EXPECT_EQ(std::string(reply.begin(), reply.end()), "ok");
    EXPECT_TRUE(Within(std::chrono::seconds(2), [] { return ChildrenOf(getpid()).empty(); }))
        << "a child is left uncollected";
}

}  // namespace
