// The processes that render and encode a turntable's frames into the ring,
// each taking the next frame not yet taken.
#pragma once

#include <string>
#include <vector>

#include "sandbox/forked_child.h"
#include "tools/support/frame_ring.h"
#include "tools/support/turntable.h"

namespace vx {

class GifFrameEncoder;

// Renders frame k into its slot: the DAC, and the frame encoded for the GIF
// (when `encoder` is given) or written as its PNG. A failure is the slot's
// fault. `next_step` is the first of the job's steps this process has not
// applied yet: frames come to a process in rising order.
void ProduceFrame(const TurntableJob& job, FrameRing& ring, int k, GifFrameEncoder* encoder, size_t& next_step);

// A worker that ends with status 1 has reported a fault in its frame's
// slot; any other end but 0 is a failure of its own.
class TurntableWorkers {
public:
    // Forks `count` workers; the reason if one could not be started.
    std::string Start(const TurntableJob& job, FrameRing& ring, int count);

    // Collects the workers that have ended (all of them if `wait`); the first
    // failure of their own, if any.
    std::string Reap(bool wait);

    // Workers still running (the parent failed, and they may be waiting on
    // slots no one will empty) are killed when this goes.

private:
    std::vector<ForkedChild> children_;
    std::string failure_;
};

}  // namespace vx
