#include "tools/support/turntable.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/frame_present.h"
#include "core/scene_state.h"
#include "platform/interruption.h"
#include "tools/support/frame_ring.h"
#include "tools/support/gif_output.h"
#include "tools/support/progress_bar.h"
#include "tools/support/turntable_workers.h"

namespace vx {

std::vector<TurntableAngles> AdvanceTurntable(TurntableAngles start, TurntableAngles spin, int frames) {
    // In int: angle + spin may leave the int16 range.
    auto advance = [](int16_t angle, int16_t rate) {
        int a = (static_cast<int>(angle) + static_cast<int>(rate)) % 360;
        if (a < 0) a += 360;
        return static_cast<int16_t>(a);
    };
    std::vector<TurntableAngles> angles;
    if (frames <= 0) return angles;
    angles.reserve(static_cast<size_t>(frames));
    TurntableAngles a = start;
    for (int k = 0; k < frames; ++k) {
        angles.push_back(a);
        a = {advance(a.x, spin.x), advance(a.y, spin.y), advance(a.z, spin.z)};
    }
    return angles;
}

int AvailableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(std::min<long>(online, 1024)) : 1;
}

std::string RunTurntable(const TurntableJob& job) {
    const int frames = static_cast<int>(job.angles.size());
    if (frames < 1 || frames > kMaxTurntableFrames) return "the turntable needs 1 to 100000 frames";
    if (job.gif.empty() && job.png_pattern.empty() && job.clip.path.empty())
        return "the turntable needs --gif FILE, --png-frames PATTERN or --video FILE";
    if (!job.png_pattern.empty()) {
        std::string reason;
        if (!CheckFramePattern(job.png_pattern, reason)) return reason;
    }
    const bool gif_wanted = !job.gif.empty();
    const bool clip_wanted = !job.clip.path.empty();
    TurntableJob planned = job;
    if (clip_wanted) {
        if (std::string reason = CheckClipSettings(job.clip); !reason.empty()) return reason;
        const std::string reason = PlanClipPicture(scene.frame.width, scene.frame.height, job.scale, job.clip_width,
                                                   job.clip_height, ClipPixelsOf(job.clip), planned.clip_picture);
        if (!reason.empty()) return reason;
    }
    int workers = job.jobs <= 1 ? 0 : std::min(job.jobs, frames);
    // Frames go through a ring of slots, a few per worker, so that any
    // length fits and the workers need not wait on one slow frame.
    // Scaled GIF frames take scale^2 times the room: fewer slots then, so
    // that the ring stays within about 64 MB (two per worker at least).
    const size_t clip_offset = gif_wanted ? (GifMaxFrameBytes(job.scale) + 63) / 64 * 64 : 0;
    const size_t slot_bytes = clip_offset + (clip_wanted ? ClipPictureBytes(planned.clip_picture) : 0);
    // Large video pictures: no more workers than about 512 MB of slots
    // holds, two each.
    if (clip_wanted && workers > 0)
        workers = std::max(1, std::min(workers, static_cast<int>((size_t{512} << 20) / (2 * slot_bytes))));
    int slots = workers == 0 ? 1 : std::min(frames, std::clamp(8 * workers, 32, 640));
    if (workers > 0 && slot_bytes > 0)
        slots = std::min(slots, std::max(2 * workers, static_cast<int>((size_t{64} << 20) / slot_bytes)));
    FrameRing ring(slots, slot_bytes);
    if (!ring.ok()) return std::string("cannot map memory for the frames: ") + std::strerror(errno);

    ProgressBar bar(job.progress, frames);
    AnimatedGifWriter gif;
    std::unique_ptr<ClipWriter> clip = clip_wanted ? MakeClipWriter(job.clip.kind) : nullptr;
    TurntableWorkers processes;
    auto fail = [&](const std::string& reason) {
        ring.Stop();
        processes.Reap(true);
        bar.Finish();
        // No half-written animation: any old file stays as it was.
        gif.Abandon();
        if (clip) clip->Abandon();
        return InterruptionSignal() != 0 ? std::string("interrupted") : reason;
    };
    if (gif_wanted && !gif.Create(job.gif)) return fail(gif.error());
    bar.Show(0);

    std::unique_ptr<GifFrameEncoder> encoder;
    if (workers == 0 && gif_wanted) encoder = std::make_unique<GifFrameEncoder>(job.scale);
    if (workers > 0) {
        const std::string failure = processes.Start(planned, ring, workers);
        if (!failure.empty()) return fail(failure);
    }
    // After the fork: the encoder's threads stay in this process.
    if (clip && !clip->Open(job.clip, planned.clip_picture)) return fail(clip->error());
    std::vector<uint8_t> first_dac;
    size_t next_step = 0;
    for (int k = 0; k < frames; ++k) {
        // Ctrl-C or kill: the frames so far stay, each whole.
        if (InterruptionSignal() != 0) return fail("interrupted");
        SlotHead& slot = ring.slot_of(k);
        const uint32_t ready = 2 * static_cast<uint32_t>(k) + 1;
        if (workers == 0) {
            ProduceFrame(planned, ring, k, encoder.get(), next_step);
        } else {
            for (uint32_t turn; (turn = slot.turn.load(std::memory_order_acquire)) != ready;) {
                // A worker that died holding the frame never hands it over.
                if (AwaitTurnChange(slot, turn, 20)) {
                    const std::string failure = processes.Reap(false);
                    if (!failure.empty()) return fail(failure);
                }
                if (InterruptionSignal() != 0) return fail("interrupted");
                bar.Show(k);
            }
        }
        if (slot.fault != 0) {
            slot.message[sizeof slot.message - 1] = '\0';
            return fail(slot.message);
        }
        if (gif_wanted) {
            if (k == 0) {
                first_dac.assign(slot.dac, slot.dac + kDacBytes);
                std::vector<uint8_t> colours(kDacBytes);
                for (size_t i = 0; i < kDacBytes; ++i) colours[i] = Dac6To8(first_dac[i]);
                if (!gif.WriteHead(colours, 0, job.scale)) return fail(gif.error());
            }
            // A GIF holds one colour table; a mode keeps its palette, so
            // every frame must agree with the first.
            if (!std::equal(first_dac.begin(), first_dac.end(), slot.dac))
                return fail("frame " + std::to_string(k) + " has other colours than frame 0");
            if (!gif.AddEncodedFrame(ring.data(slot), slot.size)) return fail(gif.error());
        }
        if (clip && !clip->Add(ring.data(slot) + clip_offset)) return fail(clip->error());
        HandOver(slot, 2 * static_cast<uint32_t>(k + slots));
        bar.Show(k + 1);
    }
    const std::string failure = processes.Reap(true);
    if (!failure.empty()) return fail(failure);
    if (gif_wanted && !gif.Close()) return fail(gif.error());
    if (clip && !clip->Close()) return fail(clip->error());
    bar.Finish();
    return "";
}

}  // namespace vx
