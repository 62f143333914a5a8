#include "render/frame_workers.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vx {

namespace {

[[maybe_unused]] int CoreCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n > 64 ? 64 : n);
}

int wanted_threads = 0;  // 0: every core
int64_t shared_work = kDefaultSharedWork;
[[maybe_unused]] thread_local bool inside_task = false;

#if !defined(__EMSCRIPTEN__)

// How long a thread looks for the next batch, or for the end of its own,
// before it sleeps: the passes of one frame follow each other within
// microseconds, and waking a sleeping thread on a busy machine can take
// milliseconds; between frames the workers sleep. After a few pauses a
// looking thread yields between looks, so that on a machine with more
// runnable threads than cores it does not keep the working ones waiting.
constexpr int kPausesFirst = 500;  // about 10 to 60 us
constexpr std::chrono::microseconds kLookTime{300};

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Whether ready() became true while looking (false: time to sleep).
template <class Ready>
bool LookFor(Ready ready) {
    for (int k = 0; k < kPausesFirst; ++k) {
        if (ready()) return true;
        Pause();
    }
    const auto until = std::chrono::steady_clock::now() + kLookTime;
    while (std::chrono::steady_clock::now() < until) {
        if (ready()) return true;
        std::this_thread::yield();
    }
    return ready();
}

// Workers sleep on a condition variable until a batch is posted, take its
// tasks until none is left, and go back to sleep. The caller takes tasks
// too and waits only for the tasks to be done. A task is taken by one
// compare-and-swap of a word holding the batch's number, its task count and
// the next task, so a worker that the machine holds up between batches
// (the machine is busy) finds another number and takes nothing: nobody
// waits for it, and the next batch can be posted at once.
class Pool {
public:
    // The most tasks of one batch (larger lists are posted in parts).
    static constexpr int kMostTasks = 0xFFFF;

    explicit Pool(int workers) {
        threads_.reserve(static_cast<size_t>(workers));
        for (int k = 0; k < workers; ++k) threads_.emplace_back([this] { Work(); });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    int Workers() const { return static_cast<int>(threads_.size()); }

    void Run(int count, TaskFunction function, void* context) {
        // No task of the last batch is left or running: the batch fields
        // are free, and a late thread's swap fails on the new number.
        function_ = function;
        context_ = context;
        done_.store(0, std::memory_order_relaxed);
        if (++number_ == 0) ++number_;  // 0 is no batch yet
        const uint64_t number = number_;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            claim_.store(number << 32 | static_cast<uint64_t>(count) << 16, std::memory_order_release);
        }
        wake_.notify_all();
        TakeTasks(number);
        auto finished = [&] { return done_.load(std::memory_order_acquire) == count; };
        if (LookFor(finished)) return;
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, finished);
    }

private:
    // Takes tasks of batch `number` until none is left.
    void TakeTasks(uint64_t number) {
        inside_task = true;
        uint64_t word = claim_.load(std::memory_order_acquire);
        for (;;) {
            if (word >> 32 != (number & 0xFFFFFFFFu)) break;
            const int count = static_cast<int>((word >> 16) & 0xFFFF), next = static_cast<int>(word & 0xFFFF);
            if (next >= count) break;
            if (!claim_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire))
                continue;
            // Taken: the batch cannot end before this task does, so its
            // fields are this batch's.
            function_(context_, next);
            if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
                std::lock_guard<std::mutex> lock(mutex_);
                finished_.notify_all();
            }
            word = claim_.load(std::memory_order_acquire);
        }
        inside_task = false;
    }
    void Work() {
        uint64_t seen = 0;
        auto posted = [&] { return (claim_.load(std::memory_order_acquire) >> 32) != seen; };
        for (;;) {
            if (!LookFor(posted)) {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || posted(); });
                if (stopping_) return;
            }
            seen = claim_.load(std::memory_order_acquire) >> 32;
            TakeTasks(seen);
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    // Batch number << 32 | task count << 16 | next task.
    std::atomic<uint64_t> claim_{0};
    std::atomic<int> done_{0};
    uint32_t number_ = 0;  // the caller's own count of batches
    TaskFunction function_ = nullptr;
    void* context_ = nullptr;
    bool stopping_ = false;
};

Pool* pool = nullptr;

// A forked child has only the thread that forked: it forgets the parent's
// workers (their memory is left as it is) and makes its own when needed.
void ForgetPoolInChild() { pool = nullptr; }
[[maybe_unused]] const int kAtFork = pthread_atfork(nullptr, nullptr, ForgetPoolInChild);

struct PoolOwner {
    ~PoolOwner() {
        delete pool;
        pool = nullptr;
    }
} pool_owner;

#endif

}  // namespace

void SetSharedWork(int64_t least) { shared_work = least; }
int64_t SharedWork() { return shared_work; }

#if defined(__EMSCRIPTEN__)

// The page has no shared memory between threads: every frame on one thread.
void SetFrameThreads(int threads) { wanted_threads = threads; }
int FrameThreads() { return 1; }
void RunTaskList(int count, TaskFunction function, void* context) {
    for (int k = 0; k < count; ++k) function(context, k);
}

#else

int FrameThreads() { return wanted_threads <= 0 ? CoreCount() : wanted_threads; }

void SetFrameThreads(int threads) {
    wanted_threads = threads > 64 ? 64 : threads;
    // Workers no longer wanted end now, not at the next large frame.
    if (pool != nullptr && pool->Workers() != FrameThreads() - 1) {
        delete pool;
        pool = nullptr;
    }
}

void RunTaskList(int count, TaskFunction function, void* context) {
    const int threads = FrameThreads();
    if (threads <= 1 || inside_task || count <= 1) {
        for (int k = 0; k < count; ++k) function(context, k);
        return;
    }
    if (pool == nullptr || pool->Workers() != threads - 1) {
        delete pool;
        pool = new Pool(threads - 1);
    }
    // Tasks past a batch's most in further batches (task k of a part is
    // task first + k of the list).
    for (int first = 0; first < count; first += Pool::kMostTasks) {
        const int part = std::min(count - first, Pool::kMostTasks);
        if (first == 0) {
            pool->Run(part, function, context);
            continue;
        }
        struct Offset {
            TaskFunction function;
            void* context;
            int first;
        } offset{function, context, first};
        pool->Run(part, [](void* c, int k) {
            const Offset& o = *static_cast<const Offset*>(c);
            o.function(o.context, o.first + k);
        }, &offset);
    }
}

#endif

}  // namespace vx
