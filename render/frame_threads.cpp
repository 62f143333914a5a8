#include "render/frame_threads.h"

#include <emmintrin.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace vx {

namespace {

// One cache line per value that different threads write.
static_assert(sizeof(std::atomic<uint32_t>) == 4 && std::atomic<uint32_t>::is_always_lock_free);

struct alignas(64) Line {
    std::atomic<uint32_t> value{0};
};

struct Pool {
    Line generation;     // bumped once per batch of tasks
    Line remaining;      // helpers still running the batch
    Line sleeping;       // helpers blocked in generation.wait
    FrameTask task = nullptr;
    void* context = nullptr;
    int active = 1;      // tasks in the batch: helpers numbered from `active` on sit it out
    int helpers = 0;     // threads started, each with its task number
};

int wanted = 0;  // 0: not chosen yet
int banded_minimum = 64;
Pool* pool = nullptr;
pid_t pool_owner = 0;

int DefaultThreads() {
    if (const char* text = std::getenv("VELTRIX_FRAME_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && n >= 1) return n > kMaxFrameThreads ? kMaxFrameThreads : static_cast<int>(n);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores < 3 ? static_cast<int>(cores) : 3;
}

// The kernel's wait on a 32-bit word: sleeps while *word == expected.
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}
void FutexWakeAll(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

// Spins this long for the next batch before sleeping: longer than the gaps
// between the parallel steps of back-to-back frames, short against a
// displayed frame's time.
constexpr auto kSpin = std::chrono::microseconds(200);

// A helper counts batches from the pool's start, not from its own (it may
// start after the first batch is out).
void Helper(Pool* p, int number) {
    uint32_t seen = 0;
    for (;;) {
        uint32_t now = p->generation.value.load(std::memory_order_acquire);
        if (now == seen) {
            const auto until = std::chrono::steady_clock::now() + kSpin;
            int spins = 0;
            while ((now = p->generation.value.load(std::memory_order_acquire)) == seen) {
                _mm_pause();
                if (++spins == 64) {
                    spins = 0;
                    if (std::chrono::steady_clock::now() > until) {
                        p->sleeping.value.fetch_add(1, std::memory_order_seq_cst);
                        FutexWait(p->generation.value, seen);
                        p->sleeping.value.fetch_sub(1, std::memory_order_seq_cst);
                    }
                }
            }
        }
        seen = now;
        if (number < p->active) p->task(p->context, number);
        p->remaining.value.fetch_sub(1, std::memory_order_acq_rel);
    }
}

// Helpers are started once per process and never stopped (they sleep when
// idle); a child of fork() has none of its parent's, so it starts its own.
// A system that refuses a thread gets fewer helpers; the pool is not asked
// again for more than it once failed to start.
int failed_at = kMaxFrameThreads;  // the thread count a start fell short of

Pool* PoolFor(int threads) {
    if (pool && pool_owner == getpid() && (pool->helpers >= threads - 1 || threads >= failed_at)) return pool;
    // A pool that is too small, or another process's, is left as it is (it
    // is never freed: its threads may still read it) and replaced.
    Pool* p = new Pool;
    for (int t = 1; t < threads; ++t) {
        try {
            std::thread(Helper, p, t).detach();
        } catch (const std::system_error&) {
            failed_at = threads;
            break;
        }
        p->helpers = t;
    }
    pool = p;
    pool_owner = getpid();
    return p;
}

}  // namespace

void YieldCore() { std::this_thread::yield(); }

void SetBandedMinimum(int triangles) { banded_minimum = triangles < 1 ? 1 : triangles; }
int BandedMinimum() { return banded_minimum; }

void SetFrameThreads(int count) { wanted = count < 1 ? 1 : count > kMaxFrameThreads ? kMaxFrameThreads : count; }

int FrameThreads() {
    if (wanted == 0) wanted = DefaultThreads();
    return wanted;
}

int ReadyFrameThreads() {
    const int threads = FrameThreads();
    if (threads == 1) return 1;
    const int helpers = PoolFor(threads)->helpers;
    return helpers + 1 < threads ? helpers + 1 : threads;
}

void RunFrameTasks(FrameTask task, void* context, int count) {
    if (count <= 1) {
        task(context, 0);
        return;
    }
    Pool* p = PoolFor(count);
    // Every helper of the pool takes part; those past the count run no task.
    p->task = task;
    p->context = context;
    p->active = count;
    p->remaining.value.store(static_cast<uint32_t>(p->helpers), std::memory_order_relaxed);
    p->generation.value.fetch_add(1, std::memory_order_seq_cst);
    if (p->sleeping.value.load(std::memory_order_seq_cst) != 0) FutexWakeAll(p->generation.value);
    task(context, 0);
    SpinWait([p] { return p->remaining.value.load(std::memory_order_acquire) == 0; });
}

}  // namespace vx
