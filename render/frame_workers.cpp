#include "render/frame_workers.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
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

// A batch of tasks, on the caller's stack while it runs.
struct Batch {
    TaskFunction function;
    void* context;
    int count;
    std::atomic<int> next{0}, done{0};
    std::atomic<int> users{0};  // workers that took the batch and have not let it go
};

// How long a thread looks for the next batch, or for the end of its own,
// before it sleeps: the passes of one frame follow each other within
// microseconds, and waking a sleeping thread on a busy machine can take
// milliseconds; between frames the workers sleep.
constexpr int kLookBeforeSleep = 4000;  // pauses, about 0.1 to 0.5 ms

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Workers sleep on a condition variable until a batch is posted, take its
// tasks by an atomic counter until none is left, and go back to sleep. The
// caller takes tasks too and waits only for the tasks, and for the workers
// that joined the batch: a worker that wakes late (the machine is busy)
// finds nothing posted and sleeps again, holding nobody up.
class Pool {
public:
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
        Batch batch{function, context, count};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            current_ = &batch;
            generation_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
        TakeTasks(batch);
        auto finished = [&] { return batch.done.load(std::memory_order_acquire) == count; };
        for (int look = 0; look < kLookBeforeSleep && !finished(); ++look) Pause();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, finished);
        current_ = nullptr;  // a worker not yet in cannot join now
        lock.unlock();
        auto released = [&] { return batch.users.load(std::memory_order_acquire) == 0; };
        for (int look = 0; look < kLookBeforeSleep && !released(); ++look) Pause();
        lock.lock();
        done_.wait(lock, released);
    }

private:
    void TakeTasks(Batch& batch) {
        inside_task = true;
        for (int k; (k = batch.next.fetch_add(1, std::memory_order_relaxed)) < batch.count;) {
            batch.function(batch.context, k);
            if (batch.done.fetch_add(1, std::memory_order_acq_rel) + 1 == batch.count) {
                std::lock_guard<std::mutex> lock(mutex_);
                done_.notify_all();
            }
        }
        inside_task = false;
    }
    void Work() {
        uint64_t seen = 0;
        for (;;) {
            for (int look = 0; look < kLookBeforeSleep && generation_.load(std::memory_order_acquire) == seen; ++look)
                Pause();
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] {
                return stopping_ || (generation_.load(std::memory_order_relaxed) != seen && current_ != nullptr);
            });
            if (stopping_) return;
            seen = generation_.load(std::memory_order_relaxed);
            Batch& batch = *current_;
            batch.users.fetch_add(1, std::memory_order_relaxed);
            lock.unlock();
            TakeTasks(batch);
            lock.lock();
            if (batch.users.fetch_sub(1, std::memory_order_acq_rel) == 1) done_.notify_all();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::atomic<uint64_t> generation_{0};
    bool stopping_ = false;
    Batch* current_ = nullptr;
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
    pool->Run(count, function, context);
}

#endif

}  // namespace vx
