// Threads that share the work of one frame: the calling thread and helpers
// that wait for the next frame's tasks. A 320 x 200 frame takes tens of
// microseconds, so the helpers spin for a while before they sleep, and a
// hand-off costs about as much as a cache line moving between cores.
#pragma once

namespace vx {

constexpr int kMaxFrameThreads = 16;

// How many threads draw a frame (1: the caller alone, no helpers). Clamped
// to 1..kMaxFrameThreads. The default is the smaller of 12 and the number
// of cores the process may run on (objects of 3,000 triangles or more may
// take up to 14, leaving a core free), or VELTRIX_FRAME_THREADS when that
// is set.
void SetFrameThreads(int count);
int FrameThreads();

// Frames with fewer listed triangles than this are drawn by one thread
// (handing off costs more than it saves); tests lower it.
void SetBandedMinimum(int triangles);
int BandedMinimum();

// The threads that can draw a frame of an object of `triangles`:
// FrameThreads() (or more for a large object, by default), or fewer where
// the system would not start as many helpers (they are started here, once).
int ReadyFrameThreads(int triangles = 0);

// Runs task(context, t) for t = 0..count-1, t = 0 on the calling thread,
// and returns when all have returned; count at most ReadyFrameThreads(n)
// for some n.
// The tasks run at the same time, so they may wait for each other (see
// SpinWait). Tasks must not call it.
using FrameTask = void (*)(void* context, int task);
void RunFrameTasks(FrameTask task, void* context, int count);

void YieldCore();

// Waits until done() is true: spinning, then giving up the core now and
// then, in case the thread it waits for has none.
template <class Done>
void SpinWait(Done done) {
    for (int spins = 0; !done(); ++spins) {
        if (spins < 4096) __builtin_ia32_pause();
        else YieldCore();
    }
}

}  // namespace vx
