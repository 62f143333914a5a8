#include "tools/support/turntable_workers.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/scene_state.h"
#include "platform/dac.h"
#include "platform/interruption.h"
#include "platform/png_output.h"
#include "render/render_frame.h"
#include "tools/support/clip_picture.h"
#include "tools/support/frame_pattern.h"
#include "tools/support/gif_output.h"
#include "tools/support/turntable_path.h"

namespace vx {
namespace {

// Fast zlib: the frames are many, and indexed pictures compress well anyway.
constexpr int kFramePngLevel = 1;

// A worker's status when a signal asked it to stop (CatchInterruptions is
// inherited): it leaves after its frame, which is whole.
constexpr int kInterrupted = 3;

// A worker takes the next frame not yet taken, waits for its slot to be
// free, fills it and hands it over. Status 0 when the frames ran out or the
// parent stopped; 1 after a fault, which the slot reports.
int WorkerMain(const TurntableJob& job, FrameRing& ring) {
    std::unique_ptr<GifFrameEncoder> encoder;
    if (!job.gif.empty()) encoder = std::make_unique<GifFrameEncoder>(job.scale);
    const uint32_t frames = static_cast<uint32_t>(job.angles.size());
    size_t next_step = 0;
    RingHeader& header = ring.header();
    while (header.stop.load() == 0) {
        if (InterruptionSignal() != 0) return kInterrupted;
        const uint32_t k = header.next_frame.fetch_add(1);
        if (k >= frames) return 0;
        SlotHead& slot = ring.slot_of(static_cast<int>(k));
        for (uint32_t turn; (turn = slot.turn.load(std::memory_order_acquire)) != 2 * k;) {
            if (header.stop.load() != 0) return 0;
            if (InterruptionSignal() != 0) return kInterrupted;
            AwaitTurnChange(slot, turn, 200);
        }
        try {
            ProduceFrame(job, ring, static_cast<int>(k), encoder.get(), next_step);
        } catch (...) {
            SetFault(slot, "a rendering worker failed");
        }
        const bool faulted = slot.fault != 0;
        HandOver(slot, 2 * k + 1);
        if (faulted) return 1;
    }
    return 0;
}

}  // namespace

void ProduceFrame(const TurntableJob& job, FrameRing& ring, int k, GifFrameEncoder* encoder, size_t& next_step) {
    ApplyPathSteps(job.steps, k, next_step);
    Scene& s = scene;
    SlotHead& slot = ring.slot_of(k);
    slot.fault = 0;
    slot.size = 0;
    const TurntableAngles& a = job.angles[static_cast<size_t>(k)];
    RenderClearedFrame(a.x, a.y, a.z, 160, 100, s.render_mode);
    std::memcpy(slot.dac, DacEntries(), kDacBytes);
    if (encoder) slot.size = static_cast<uint32_t>(encoder->Encode(s.frame_buffer.data(), job.delay, ring.data(slot)));
    if (!job.clip.path.empty()) {
        const size_t offset = job.gif.empty() ? 0 : (GifMaxFrameBytes(job.scale) + 63) / 64 * 64;
        ConvertClipPicture(s.frame_buffer.data(), s.frame.width, s.frame.height, slot.dac, job.clip_picture,
                           ring.data(slot) + offset);
    }
    if (!job.png_pattern.empty()) {
        // Each frame whole under its name, or not there.
        const std::string name = FrameFileName(job.png_pattern, k);
        std::string error;
        if (!WriteIndexedFramePng(name, s.frame_buffer.data(), slot.dac, job.scale, kFramePngLevel, &error))
            SetFault(slot, error.empty() ? "cannot write " + name : error);
    }
}

std::string TurntableWorkers::Start(const TurntableJob& job, FrameRing& ring, int count) {
    children_.reserve(children_.size() + static_cast<size_t>(count));
    for (int w = 0; w < count; ++w) {
        ForkedChild child;
        if (!child.Start([&] { return WorkerMain(job, ring); }))
            return std::string("cannot start a rendering worker: ") + std::strerror(errno);
        children_.push_back(std::move(child));
    }
    return "";
}

std::string TurntableWorkers::Reap(bool wait) {
    for (ForkedChild& child : children_) {
        if (!child.running() || !child.Collect(wait)) continue;
        const int status = child.status();
        const bool reported = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
        if (reported || !failure_.empty()) continue;
        failure_ = WIFEXITED(status) && WEXITSTATUS(status) == kInterrupted ? "a rendering worker was interrupted"
                                                                             : child.Describe("a rendering worker");
    }
    return failure_;
}

}  // namespace vx
