// The frame's thread pool: it grows to the threads asked for, and every
// task of a batch runs once, whichever helpers the batches before it used
// and whether they had fallen asleep.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "render/frame_threads.h"

namespace vx {
namespace {

struct Batch {
    std::array<std::atomic<int>, kMaxFrameThreads> runs{};
};

void CountRun(void* context, int t) { static_cast<Batch*>(context)->runs[t].fetch_add(1); }

// A large object may take more threads than a small one by default, but
// a count that is set holds for every object.
TEST(FrameThreads, ObjectSizeChangesOnlyTheDefault) {
    const int before = FrameThreads();
    const int small = ReadyFrameThreads(100), large = ReadyFrameThreads(100000);
    EXPECT_GE(large, small);
    EXPECT_LE(large, kMaxFrameThreads);
    SetFrameThreads(5);
    EXPECT_EQ(5, ReadyFrameThreads(100));
    EXPECT_EQ(5, ReadyFrameThreads(100000));
    SetFrameThreads(before);
}

TEST(FrameThreads, EveryTaskOfEachBatchRunsOnce) {
    const int before = FrameThreads();
    // A pool started small grows when more threads are asked for, up to
    // the most there may be.
    SetFrameThreads(3);
    ASSERT_EQ(3, ReadyFrameThreads());
    SetFrameThreads(kMaxFrameThreads);
    const int ready = ReadyFrameThreads();
    ASSERT_EQ(kMaxFrameThreads, ready);
    // Small batches leave most helpers out, large ones need them all back;
    // the pauses are long enough for idle helpers to go to sleep.
    const int sizes[] = {2, kMaxFrameThreads, 5, 2, 2, kMaxFrameThreads, 1, 3, 8, 2, kMaxFrameThreads};
    for (int round = 0; round < 300; ++round) {
        const int size = std::min(sizes[round % std::size(sizes)], ready);
        if (round % 7 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Batch batch;
        RunFrameTasks(CountRun, &batch, size);
        for (int t = 0; t < kMaxFrameThreads; ++t)
            ASSERT_EQ(t < size ? 1 : 0, batch.runs[t].load()) << "task " << t << " of a batch of " << size
                                                              << " in round " << round;
    }
    SetFrameThreads(before);
}

}  // namespace
}  // namespace vx
