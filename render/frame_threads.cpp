#include "render/frame_threads.h"

#include <emmintrin.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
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

// A batch's word: its number above kActiveBits and, in the low bits, its
// count of tasks. Helpers numbered from that count on sit the batch out:
// they neither run a task nor count down `remaining`, and a batch does not
// keep them spinning (spinning threads slow down the working ones, as in
// the batches of two of flat shading). The count comes in the same word as
// the number, so a helper late for one batch never pairs it with the count
// of the next.
constexpr int kActiveBits = 5;
static_assert(kMaxFrameThreads < (1 << kActiveBits));
constexpr uint32_t kActiveMask = (1u << kActiveBits) - 1;

struct Pool {
    Line generation;  // the batch word, changed once per batch of tasks
    Line remaining;   // helpers still running the batch's tasks
    Line sleeping;    // a bit per helper blocked in the wait on `generation`
    FrameTask task = nullptr;
    void* context = nullptr;
    int helpers = 0;  // threads started, each with its task number
};

int wanted = 0;  // 0: not chosen yet
// Chosen by default (not set): objects of kLargeObject triangles or more
// are drawn on large_threads where that is more than `wanted` (0: none).
int large_threads = 0;
int banded_minimum = 64;
Pool* pool = nullptr;
pid_t pool_owner = 0;

// On the machine we measure on (15 cores) ten drew the filled modes 3-12%
// faster than eight, and twelve (since the bands read their triangles'
// prepared records) every mode of the default torus (1,600 triangles) 0-7%
// faster than ten, fourteen no faster than twelve; fourteen drew a
// 4,000-triangle mesh 4-8% faster (one core is left to the rest of the
// system).
constexpr int kDefaultMostThreads = 12;
constexpr int kLargeMostThreads = 14;
constexpr int kLargeObject = 3000;

// The cores this process may run on (taskset, cgroups), which may be fewer
// than the machine has: a frame thread without a core of its own holds up
// every other one spinning at the frame's barriers.
unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::thread::hardware_concurrency();
}

void ChooseDefaultThreads() {
    if (const char* text = std::getenv("VELTRIX_FRAME_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && n >= 1) {
            wanted = n > kMaxFrameThreads ? kMaxFrameThreads : static_cast<int>(n);
            return;
        }
    }
    const int cores = static_cast<int>(std::min<unsigned>(UsableCores(), kMaxFrameThreads));
    wanted = std::clamp(cores, 1, kDefaultMostThreads);
    large_threads = std::clamp(cores - 1, wanted, kLargeMostThreads);
}

// The kernel's wait on a 32-bit word: sleeps while *word == expected, until
// a wake whose bits meet `bits`.
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected, uint32_t bits) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, expected, nullptr, nullptr,
            bits);
}
void FutexWake(std::atomic<uint32_t>& word, uint32_t bits) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_BITSET_PRIVATE, INT32_MAX, nullptr, nullptr,
            bits);
}

// Spins this long for the next batch before sleeping: longer than the gaps
// between the parallel steps of back-to-back frames, short against a
// displayed frame's time.
constexpr auto kSpin = std::chrono::microseconds(200);

// Spins for kSpin after the last batch it took part in, then sleeps until
// one that needs it. A helper counts batches from the pool's start, not
// from its own (it may start after the first batch is out).
void Helper(Pool* p, int number) {
    const uint32_t bit = 1u << number;
    uint32_t seen = 0;
    auto until = std::chrono::steady_clock::now() + kSpin;
    for (;;) {
        uint32_t now = p->generation.value.load(std::memory_order_acquire);
        for (int spins = 0; now == seen; now = p->generation.value.load(std::memory_order_acquire)) {
            _mm_pause();
            if (++spins == 64) {
                spins = 0;
                if (std::chrono::steady_clock::now() > until) {
                    p->sleeping.value.fetch_or(bit, std::memory_order_seq_cst);
                    FutexWait(p->generation.value, seen, bit);
                    p->sleeping.value.fetch_and(~bit, std::memory_order_seq_cst);
                }
            }
        }
        seen = now;
        if (static_cast<uint32_t>(number) < (now & kActiveMask)) {
            p->task(p->context, number);
            p->remaining.value.fetch_sub(1, std::memory_order_acq_rel);
            until = std::chrono::steady_clock::now() + kSpin;
        }
    }
}

// Helpers are started once per process and never stopped (they sleep when
// idle); a child of fork() has none of its parent's, so it starts its own.
// A system that refuses a thread gets fewer helpers; the pool is not asked
// again for more than it once failed to start.
int failed_at = kMaxFrameThreads + 1;  // the thread count a start fell short of (none yet)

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

void SetFrameThreads(int count) {
    wanted = count < 1 ? 1 : count > kMaxFrameThreads ? kMaxFrameThreads : count;
    large_threads = 0;
}

int FrameThreads() {
    if (wanted == 0) ChooseDefaultThreads();
    return wanted;
}

int ReadyFrameThreads(int triangles) {
    const int chosen = FrameThreads();  // first: it may choose the default
    const int most = std::max(chosen, large_threads);
    const int threads = triangles >= kLargeObject ? most : chosen;
    if (threads == 1) return 1;
    // The pool is started for the most any object takes, once.
    const int helpers = PoolFor(most)->helpers;
    return helpers + 1 < threads ? helpers + 1 : threads;
}

void RunFrameTasks(FrameTask task, void* context, int count) {
    if (count <= 1) {
        task(context, 0);
        return;
    }
    Pool* p = PoolFor(count);
    // Helpers 1..count-1 run a task; the others only note the new word.
    p->task = task;
    p->context = context;
    p->remaining.value.store(static_cast<uint32_t>(count - 1), std::memory_order_relaxed);
    const uint32_t word = p->generation.value.load(std::memory_order_relaxed);
    p->generation.value.store((word & ~kActiveMask) + (1u << kActiveBits) + static_cast<uint32_t>(count),
                              std::memory_order_seq_cst);
    const uint32_t needed = ((2u << (count - 1)) - 1) & ~1u;  // bits 1..count-1
    if (p->sleeping.value.load(std::memory_order_seq_cst) & needed) FutexWake(p->generation.value, needed);
    task(context, 0);
    SpinWait([p] { return p->remaining.value.load(std::memory_order_acquire) == 0; });
}

}  // namespace vx
