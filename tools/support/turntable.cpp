#include "tools/support/turntable.h"


#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/dac.h"
#include "render/render_frame.h"
#include "shell/state/scene_state.h"
#include "tools/support/gif_output.h"
#include "platform/png_output.h"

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

bool CheckFramePattern(const std::string& pattern, std::string& reason) {
    auto digits = [&](size_t& j) {
        const size_t from = j;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') ++j;
        return j - from;
    };
    if (pattern.find('\0') != std::string::npos) {
        reason = "the frame pattern holds a NUL character";
        return false;
    }
    int conversions = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < pattern.size() && pattern[j] != '\0' && std::strchr("-+ 0", pattern[j]) != nullptr) ++j;
        bool fits = digits(j) <= 2;
        if (j < pattern.size() && pattern[j] == '.') {
            ++j;
            fits = digits(j) <= 2 && fits;
        }
        const std::string directive = pattern.substr(i, std::min(j + 1, pattern.size()) - i);
        if (j >= pattern.size() || pattern[j] == '\0' || std::strchr("diu", pattern[j]) == nullptr) {
            reason = "the frame pattern takes one %d and no other directive (%% for a percent sign), found \"" +
                     directive + "\"";
            return false;
        }
        if (!fits) {
            reason = "the frame pattern's width and precision take at most two digits (found \"" + directive + "\")";
            return false;
        }
        ++conversions;
        i = j;
    }
    if (conversions != 1) {
        reason = conversions == 0 ? "the frame pattern needs one %d for the frame number"
                                  : "the frame pattern takes only one %d";
        return false;
    }
    return true;
}

std::string FrameFileName(const std::string& pattern, int frame) {
    // Widths and precisions have at most two digits, so this always fits.
    std::vector<char> name(pattern.size() + 256);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(name.data(), name.size(), pattern.c_str(), frame);
#pragma GCC diagnostic pop
    return name.data();
}

int AvailableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(std::min<long>(online, 1024)) : 1;
}

namespace {

constexpr size_t kDacBytes = 768;
constexpr size_t kSlotBytes = kFrameBytes + kDacBytes;

// A worker's first failure: the frame and what went wrong.
struct WorkerFault {
    int frame;  // -1: none
    char message[248];
};

// The start of the shared block: then one fault per worker, then the slots.
struct SharedHeader {
    std::atomic<uint32_t> frames_done;
};

class SharedBlock {
public:
    SharedBlock(int workers, int slots)
        : workers_(workers),
          fault_offset_(Align(sizeof(SharedHeader))),
          slot_offset_(Align(fault_offset_ + sizeof(WorkerFault) * static_cast<size_t>(workers))),
          size_(slot_offset_ + kSlotBytes * static_cast<size_t>(slots)) {
        void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        if (base_) new (base_) SharedHeader{};
    }
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;
    ~SharedBlock() {
        if (base_) munmap(base_, size_);
    }

    bool ok() const { return base_ != nullptr; }
    std::atomic<uint32_t>& frames_done() { return reinterpret_cast<SharedHeader*>(base_)->frames_done; }
    WorkerFault& fault(int w) { return reinterpret_cast<WorkerFault*>(base_ + fault_offset_)[w]; }
    uint8_t* pixels(int slot) { return base_ + slot_offset_ + kSlotBytes * static_cast<size_t>(slot); }
    uint8_t* dac(int slot) { return pixels(slot) + kFrameBytes; }
    void ClearFaults() {
        for (int w = 0; w < workers_; ++w) fault(w).frame = -1;
    }

private:
    static size_t Align(size_t n) { return (n + 63) / 64 * 64; }
    int workers_;
    size_t fault_offset_, slot_offset_, size_;
    uint8_t* base_ = nullptr;
};

// Frames are handed out in turn (worker w: w, w + jobs, ...), so that every
// worker gets a like share of near and far views.
bool RenderShare(const TurntableJob& job, SharedBlock& block, int first, int count, int worker, int jobs,
                 void (*on_frame)(void*), void* context) {
    Scene& s = scene;
    for (int i = worker; i < count; i += jobs) {
        const int k = first + i;
        const TurntableAngles& a = job.angles[static_cast<size_t>(k)];
        RenderClearedFrame(a.x, a.y, a.z, 160, 100, s.render_mode);
        std::memcpy(block.pixels(i), s.frame_buffer.data(), kFrameBytes);
        std::memcpy(block.dac(i), DacEntries(), kDacBytes);
        if (!job.png_pattern.empty()) {
            const std::string name = FrameFileName(job.png_pattern, k);
            if (!WriteFramePng(name, block.pixels(i), block.dac(i), job.scale)) {
                WorkerFault& f = block.fault(worker);
                f.frame = k;
                std::snprintf(f.message, sizeof f.message, "cannot write %s", name.c_str());
                return false;
            }
        }
        on_frame(context);
    }
    return true;
}

// A bar on standard error, redrawn in place when its percentage changes.
class ProgressBar {
public:
    ProgressBar(bool shown, long total) : shown_(shown), total_(std::max(total, 1L)) {}
    ~ProgressBar() { Finish(); }
    void Show(long done) {
        if (!shown_) return;
        const int percent = static_cast<int>(std::min(done, total_) * 100 / total_);
        if (percent == last_) return;
        last_ = percent;
        constexpr int kWidth = 40;
        char bar[kWidth + 1];
        const int filled = percent * kWidth / 100;
        for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
        bar[kWidth] = '\0';
        std::fprintf(stderr, "\rveltrix-render: [%s] %3d%%", bar, percent);
        std::fflush(stderr);
    }
    bool shown() const { return shown_; }
    void Finish() {
        if (shown_ && last_ >= 0) std::fputc('\n', stderr);
        shown_ = false;
    }

private:
    bool shown_;
    long total_;
    int last_ = -1;
};

struct InlineProgress {
    ProgressBar* bar;
    long done;
};

std::string DescribeStatus(int status) {
    if (WIFSIGNALED(status)) return "a rendering worker was killed by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "a rendering worker ended with status " + std::to_string(WEXITSTATUS(status));
    return "a rendering worker ended abnormally";
}

// Renders frames first .. first + count - 1 into the block's slots. Returns
// the reason for a failure, or an empty string.
std::string RenderBatch(const TurntableJob& job, SharedBlock& block, int first, int count, ProgressBar& bar,
                        long& progress) {
    block.ClearFaults();
    bar.Show(progress);
    std::string failure;
    if (job.jobs <= 1) {
        InlineProgress inline_progress{&bar, progress};
        auto tick = [](void* c) {
            auto* p = static_cast<InlineProgress*>(c);
            p->bar->Show(++p->done);
        };
        RenderShare(job, block, first, count, 0, 1, tick, &inline_progress);
        progress = inline_progress.done;
    } else {
        const int workers = std::min(job.jobs, count);
        block.frames_done().store(0);
        std::vector<pid_t> pids;
        std::fflush(nullptr);  // nothing buffered may be written twice
        for (int w = 0; w < workers; ++w) {
            const pid_t pid = fork();
            if (pid < 0) {
                failure = std::string("cannot start a rendering worker: ") + std::strerror(errno);
                break;
            }
            if (pid == 0) {
                auto tick = [](void* c) { static_cast<SharedBlock*>(c)->frames_done().fetch_add(1); };
                bool ok = false;
                try {
                    ok = RenderShare(job, block, first, count, w, workers, tick, &block);
                } catch (...) {
                    WorkerFault& f = block.fault(w);
                    f.frame = first;
                    std::snprintf(f.message, sizeof f.message, "a rendering worker failed");
                }
                _exit(ok ? 0 : 1);
            }
            pids.push_back(pid);
        }
        std::vector<bool> reaped(pids.size(), false);
        size_t remaining = pids.size();
        while (remaining > 0) {
            for (size_t w = 0; w < pids.size(); ++w) {
                if (reaped[w]) continue;
                int status = 0;
                const pid_t r = waitpid(pids[w], &status, bar.shown() ? WNOHANG : 0);
                if (r == 0 || (r < 0 && errno == EINTR)) continue;
                reaped[w] = true;
                --remaining;
                if (r < 0) {
                    if (failure.empty()) failure = std::string("lost a rendering worker: ") + std::strerror(errno);
                } else if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) &&
                           block.fault(static_cast<int>(w)).frame < 0 && failure.empty()) {
                    failure = DescribeStatus(status);  // killed, or ended without saying why
                }
            }
            bar.Show(progress + block.frames_done().load());
            if (remaining > 0 && bar.shown()) usleep(10000);
        }
        progress += block.frames_done().load();
    }
    // Of the faults the workers met, the one at the lowest frame: the same
    // report as one process would give for a fault that every frame meets.
    int lowest = -1;
    for (int w = 0; w < std::max(1, std::min(job.jobs, count)); ++w) {
        const WorkerFault& f = block.fault(w);
        if (f.frame >= 0 && (lowest < 0 || f.frame < block.fault(lowest).frame)) lowest = w;
    }
    if (lowest >= 0) {
        WorkerFault& f = block.fault(lowest);
        f.message[sizeof f.message - 1] = '\0';
        return f.message;
    }
    return failure;
}

}  // namespace

std::string RunTurntable(const TurntableJob& job) {
    const int frames = static_cast<int>(job.angles.size());
    if (frames < 1 || frames > kMaxTurntableFrames) return "the turntable needs 1 to 100000 frames";
    if (job.gif.empty() && job.png_pattern.empty()) return "the turntable needs --gif FILE or --png-frames PATTERN";
    if (!job.png_pattern.empty()) {
        std::string reason;
        if (!CheckFramePattern(job.png_pattern, reason)) return reason;
    }
    // Frames go through memory in batches, so that any length fits.
    const int jobs = std::max(1, job.jobs);
    const int batch = std::min(frames, std::clamp(16 * jobs, 256, 1024));
    SharedBlock block(jobs, batch);
    if (!block.ok()) return std::string("cannot map memory for the frames: ") + std::strerror(errno);

    ProgressBar bar(job.progress, static_cast<long>(frames) * (job.gif.empty() ? 1 : 2));
    long progress = 0;
    AnimatedGifWriter gif;
    std::vector<uint8_t> first_dac;
    auto fail = [&](const std::string& reason) {
        bar.Finish();
        if (!job.gif.empty()) {
            gif.Close();
            std::remove(job.gif.c_str());  // no half-written animation
        }
        return reason;
    };
    for (int first = 0; first < frames; first += batch) {
        const int count = std::min(batch, frames - first);
        const std::string failure = RenderBatch(job, block, first, count, bar, progress);
        if (!failure.empty()) return fail(failure);
        if (job.gif.empty()) continue;
        if (first == 0) {
            first_dac.assign(block.dac(0), block.dac(0) + kDacBytes);
            std::vector<uint8_t> colours(kDacBytes);
            for (size_t i = 0; i < kDacBytes; ++i) colours[i] = Dac6To8(first_dac[i]);
            // giflib would create the file readable by its owner only; made
            // here first, it gets the usual permissions.
            std::FILE* f = std::fopen(job.gif.c_str(), "wb");
            if (!f || std::fclose(f) != 0 || !gif.Open(job.gif, colours, job.delay))
                return fail("cannot write " + job.gif);
        }
        for (int i = 0; i < count; ++i) {
            // A GIF holds one colour table; a mode keeps its palette, so
            // every frame must agree with the first.
            if (!std::equal(first_dac.begin(), first_dac.end(), block.dac(i)))
                return fail("frame " + std::to_string(first + i) + " has other colours than frame 0");
            if (!gif.AddFrame(block.pixels(i))) return fail("cannot write " + job.gif);
            bar.Show(++progress);
        }
    }
    if (!job.gif.empty() && !gif.Close()) return fail("cannot write " + job.gif);
    bar.Finish();
    return "";
}

}  // namespace vx
