// The threads that share a large frame: a pool of workers that sleep on a
// condition variable between frames, and the calling thread, which takes
// tasks too. A frame's passes split their work into tasks whose results do
// not depend on which thread runs them or in what order.
#pragma once

#include <cstdint>

namespace vx {

// The threads a frame may use: 1 draws on the calling thread alone; 0 (or
// less) means every core. Takes effect from the next frame.
void SetFrameThreads(int threads);
int FrameThreads();  // the threads a frame uses (at least 1)

// A pass shares its work among the threads only from this much work (in
// units of about a triangle's set-up: a front face, sixteen bytes of the
// frame, a point); less stays on the calling thread. Below it a frame
// takes a millisecond or two on one thread, far inside a paced frame, and
// on a busy machine the threads cost more than they save: the torus at
// detail 3 (36,800) ran slower on 4 threads, at detail 6 (144,800)
// faster. Tests set 0 to share every frame.
inline constexpr int64_t kDefaultSharedWork = 100000;
void SetSharedWork(int64_t least);
int64_t SharedWork();

// Runs task(0) .. task(count - 1), each once, on the workers and the
// calling thread, and returns when all are done. A call from inside a task
// runs its tasks on that thread.
using TaskFunction = void (*)(void* context, int task);
void RunTaskList(int count, TaskFunction function, void* context);

template <class Task>
void RunTasks(int count, Task&& task) {
    if (count <= 0) return;
    if (count == 1) {
        task(0);
        return;
    }
    RunTaskList(count, [](void* context, int k) { (*static_cast<Task*>(context))(k); },
                const_cast<void*>(static_cast<const void*>(&task)));
}

// Splits first..last (inclusive) into `parts` nearly equal pieces; piece k
// is [PieceStart(k), PieceStart(k + 1)).
inline int64_t PieceStart(int64_t first, int64_t last, int parts, int k) {
    return first + (last - first + 1) * k / parts;
}

}  // namespace vx
