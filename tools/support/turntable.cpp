#include "tools/support/turntable.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/scene_state.h"
#include "platform/dac.h"
#include "platform/png_output.h"
#include "render/render_frame.h"
#include "tools/support/gif_output.h"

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

std::string ProgressText(long done, long total, double seconds) {
    total = std::max(total, 1L);
    done = std::clamp(done, 0L, total);
    const int percent = static_cast<int>(done * 100 / total);
    constexpr int kWidth = 40;
    std::string text = "[";
    text.append(static_cast<size_t>(percent * kWidth / 100), '#');
    text.append(static_cast<size_t>(kWidth - percent * kWidth / 100), '.');
    char tail[96];
    std::snprintf(tail, sizeof tail, "] %3d%%", percent);
    text += tail;
    if (done > 0 && seconds > 0) {
        const double rate = static_cast<double>(done) / seconds;
        const long left = static_cast<long>(std::ceil(static_cast<double>(total - done) / rate));
        char clock[32];
        if (left >= 3600)
            std::snprintf(clock, sizeof clock, "%ld:%02ld:%02ld", left / 3600, left / 60 % 60, left % 60);
        else
            std::snprintf(clock, sizeof clock, "%ld:%02ld", left / 60, left % 60);
        std::snprintf(tail, sizeof tail, rate < 10 ? "  %.1f frames/s  %s left" : "  %.0f frames/s  %s left", rate,
                      clock);
        text += tail;
    }
    return text;
}

namespace {

constexpr size_t kDacBytes = 768;
// Fast zlib: the frames are many, and indexed pictures compress well anyway.
constexpr int kFramePngLevel = 1;

using Clock = std::chrono::steady_clock;

// Waits while `word` holds `seen`, for a wake or at most `milliseconds`;
// true if the time ran out. A shared futex: the wakes come from other
// processes (std::atomic::wait may use a private one).
bool FutexWait(std::atomic<uint32_t>& word, uint32_t seen, long milliseconds) {
    static_assert(sizeof(std::atomic<uint32_t>) == 4 && std::atomic<uint32_t>::is_always_lock_free);
    timespec limit{milliseconds / 1000, milliseconds % 1000 * 1000000};
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, seen, &limit, nullptr, 0) != 0 &&
           errno == ETIMEDOUT;
}

void FutexWakeAll(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// One frame's place in the ring. Frame k takes slot k mod slots; `turn` is
// 2k while the slot waits for frame k and 2k + 1 once it holds it.
struct SlotHead {
    std::atomic<uint32_t> turn;
    std::atomic<uint32_t> waiters;  // processes in AwaitTurnChange
    uint32_t size;  // bytes of the encoded GIF frame
    int32_t fault;  // 1: `message` says why the frame failed
    char message[240];
    uint8_t dac[kDacBytes];
};

struct SharedHeader {
    std::atomic<uint32_t> next_frame;  // the next frame a worker takes
    std::atomic<uint32_t> stop;        // 1: the parent gave up; workers leave
};

// Memory shared with the workers: a header and a ring of slots, each with
// room for one encoded frame. Its size is bounded whatever the frame count.
class SharedBlock {
public:
    SharedBlock(int slots, size_t data_bytes)
        : slots_(slots),
          stride_(Align(sizeof(SlotHead) + data_bytes)),
          size_(Align(sizeof(SharedHeader)) + stride_ * static_cast<size_t>(slots)) {
        void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        if (!base_) return;
        new (base_) SharedHeader{};
        for (int i = 0; i < slots; ++i) new (&slot(i)) SlotHead{};
        for (int i = 0; i < slots; ++i) slot(i).turn.store(2 * static_cast<uint32_t>(i));
    }
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;
    ~SharedBlock() {
        if (base_) munmap(base_, size_);
    }

    bool ok() const { return base_ != nullptr; }
    SharedHeader& header() { return *reinterpret_cast<SharedHeader*>(base_); }
    SlotHead& slot(int i) {
        return *reinterpret_cast<SlotHead*>(base_ + Align(sizeof(SharedHeader)) + stride_ * static_cast<size_t>(i));
    }
    SlotHead& slot_of(int frame) { return slot(frame % slots_); }
    uint8_t* data(SlotHead& s) { return reinterpret_cast<uint8_t*>(&s) + sizeof(SlotHead); }

    // Tells the workers to leave, waking any that wait.
    void Stop() {
        header().stop.store(1);
        for (int i = 0; i < slots_; ++i) FutexWakeAll(slot(i).turn);
    }

private:
    static size_t Align(size_t n) { return (n + 63) / 64 * 64; }
    int slots_;
    size_t stride_, size_;
    uint8_t* base_ = nullptr;
};

// Sets the slot's turn and wakes those that wait on it; no system call when
// no one does. Both sides are sequentially consistent: a waiter that missed
// the new turn has been counted.
void HandOver(SlotHead& s, uint32_t turn) {
    s.turn.store(turn);
    if (s.waiters.load() != 0) FutexWakeAll(s.turn);
}

// Waits while the slot's turn is still `seen`; true if the time ran out.
bool AwaitTurnChange(SlotHead& s, uint32_t seen, long milliseconds) {
    s.waiters.fetch_add(1);
    const bool timed_out = s.turn.load() == seen && FutexWait(s.turn, seen, milliseconds);
    s.waiters.fetch_sub(1);
    return timed_out;
}

void SetFault(SlotHead& s, const std::string& message) {
    s.fault = 1;
    std::snprintf(s.message, sizeof s.message, "%s", message.c_str());
}

// Renders frame k into its slot: the DAC, and the frame encoded for the
// GIF or written as its PNG.
void ProduceFrame(const TurntableJob& job, SharedBlock& block, int k, GifFrameEncoder* encoder) {
    Scene& s = scene;
    SlotHead& slot = block.slot_of(k);
    slot.fault = 0;
    slot.size = 0;
    const TurntableAngles& a = job.angles[static_cast<size_t>(k)];
    RenderClearedFrame(a.x, a.y, a.z, 160, 100, s.render_mode);
    std::memcpy(slot.dac, DacEntries(), kDacBytes);
    if (encoder) slot.size = static_cast<uint32_t>(encoder->Encode(s.frame_buffer.data(), job.delay, block.data(slot)));
    if (!job.png_pattern.empty()) {
        const std::string name = FrameFileName(job.png_pattern, k);
        if (!WriteIndexedFramePng(name, s.frame_buffer.data(), slot.dac, job.scale, kFramePngLevel))
            SetFault(slot, "cannot write " + name);
    }
}

// A worker takes the next frame not yet taken, waits for its slot to be
// free, fills it and hands it over. Status 0 when the frames ran out or the
// parent stopped; 1 after a fault, which the slot reports.
int WorkerMain(const TurntableJob& job, SharedBlock& block, pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the parent
    if (getppid() != parent) return 0;
    std::unique_ptr<GifFrameEncoder> encoder;
    if (!job.gif.empty()) encoder = std::make_unique<GifFrameEncoder>(job.scale);
    const uint32_t frames = static_cast<uint32_t>(job.angles.size());
    SharedHeader& header = block.header();
    while (header.stop.load() == 0) {
        const uint32_t k = header.next_frame.fetch_add(1);
        if (k >= frames) return 0;
        SlotHead& slot = block.slot_of(static_cast<int>(k));
        for (uint32_t turn; (turn = slot.turn.load(std::memory_order_acquire)) != 2 * k;) {
            if (header.stop.load() != 0) return 0;
            AwaitTurnChange(slot, turn, 200);
        }
        try {
            ProduceFrame(job, block, static_cast<int>(k), encoder.get());
        } catch (...) {
            SetFault(slot, "a rendering worker failed");
        }
        const bool faulted = slot.fault != 0;
        HandOver(slot, 2 * k + 1);
        if (faulted) return 1;
    }
    return 0;
}

// A bar on standard error with the rate and the time left, redrawn in place
// when its percentage changes or time has passed.
class ProgressBar {
public:
    ProgressBar(bool shown, long total) : shown_(shown), total_(std::max(total, 1L)), start_(Clock::now()) {}
    ~ProgressBar() { Finish(); }
    void Show(long done) {
        if (!shown_) return;
        const Clock::time_point now = Clock::now();
        const int percent = static_cast<int>(std::min(done, total_) * 100 / total_);
        const bool first = last_percent_ < 0, finished = done >= total_;
        if (!first && !finished && (percent == last_percent_ ? now - drawn_ < std::chrono::milliseconds(500)
                                                             : now - drawn_ < std::chrono::milliseconds(40)))
            return;
        if (!first && finished && last_percent_ == 100) return;
        last_percent_ = percent;
        drawn_ = now;
        const std::string text = ProgressText(done, total_, std::chrono::duration<double>(now - start_).count());
        // Spaces over what a longer line left.
        widest_ = std::max(widest_, text.size());
        std::fprintf(stderr, "\rveltrix-render: %-*s", static_cast<int>(widest_), text.c_str());
        std::fflush(stderr);
    }
    bool shown() const { return shown_; }
    void Finish() {
        if (shown_ && last_percent_ >= 0) std::fputc('\n', stderr);
        shown_ = false;
    }

private:
    bool shown_;
    long total_;
    Clock::time_point start_, drawn_;
    int last_percent_ = -1;
    size_t widest_ = 0;
};

std::string DescribeStatus(int status) {
    if (WIFSIGNALED(status)) return "a rendering worker was killed by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "a rendering worker ended with status " + std::to_string(WEXITSTATUS(status));
    return "a rendering worker ended abnormally";
}

// The worker processes. A worker that ends with status 1 has reported a
// fault in its frame's slot; any other end but 0 is a failure of its own.
class Workers {
public:
    // Only when the parent itself failed: workers may be waiting on slots
    // that no one will empty.
    ~Workers() {
        for (pid_t pid : pids_)
            if (pid > 0) kill(pid, SIGKILL);
        Reap(true);
    }

    std::string Start(const TurntableJob& job, SharedBlock& block, int count) {
        const pid_t parent = getpid();
        std::fflush(nullptr);  // nothing buffered may be written twice
        for (int w = 0; w < count; ++w) {
            const pid_t pid = fork();
            if (pid < 0) return std::string("cannot start a rendering worker: ") + std::strerror(errno);
            if (pid == 0) {
                int status = 2;  // a failure outside any frame
                try {
                    status = WorkerMain(job, block, parent);
                } catch (...) {
                }
                _exit(status);
            }
            pids_.push_back(pid);
        }
        return "";
    }

    // Collects the workers that have ended (all of them if `wait`); the first
    // failure of their own, if any.
    std::string Reap(bool wait) {
        for (pid_t& pid : pids_) {
            if (pid <= 0) continue;
            int status = 0;
            pid_t r;
            do r = waitpid(pid, &status, wait ? 0 : WNOHANG);
            while (r < 0 && errno == EINTR);
            if (r == 0) continue;
            pid = 0;
            if (r < 0) {
                if (failure_.empty()) failure_ = std::string("lost a rendering worker: ") + std::strerror(errno);
            } else if (!(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1)) &&
                       failure_.empty()) {
                failure_ = DescribeStatus(status);
            }
        }
        return failure_;
    }

private:
    std::vector<pid_t> pids_;
    std::string failure_;
};

}  // namespace

std::string RunTurntable(const TurntableJob& job) {
    const int frames = static_cast<int>(job.angles.size());
    if (frames < 1 || frames > kMaxTurntableFrames) return "the turntable needs 1 to 100000 frames";
    if (job.gif.empty() && job.png_pattern.empty()) return "the turntable needs --gif FILE or --png-frames PATTERN";
    if (!job.png_pattern.empty()) {
        std::string reason;
        if (!CheckFramePattern(job.png_pattern, reason)) return reason;
    }
    const bool gif_wanted = !job.gif.empty();
    const int workers = job.jobs <= 1 ? 0 : std::min(job.jobs, frames);
    // Frames go through a ring of slots, a few per worker, so that any
    // length fits and the workers need not wait on one slow frame.
    // Scaled GIF frames take scale^2 times the room: fewer slots then, so
    // that the ring stays within about 64 MB (two per worker at least).
    const size_t slot_bytes = gif_wanted ? GifMaxFrameBytes(job.scale) : 0;
    int slots = workers == 0 ? 1 : std::min(frames, std::clamp(8 * workers, 32, 640));
    if (workers > 0 && slot_bytes > 0)
        slots = std::min(slots, std::max(2 * workers, static_cast<int>((size_t{64} << 20) / slot_bytes)));
    SharedBlock block(slots, slot_bytes);
    if (!block.ok()) return std::string("cannot map memory for the frames: ") + std::strerror(errno);

    ProgressBar bar(job.progress, frames);
    AnimatedGifWriter gif;
    Workers processes;
    auto fail = [&](const std::string& reason) {
        block.Stop();
        processes.Reap(true);
        bar.Finish();
        if (gif_wanted) {
            gif.Close();
            // No half-written animation; but a device such as /dev/full stays.
            struct stat st;
            if (stat(job.gif.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(job.gif.c_str());
        }
        return reason;
    };
    if (gif_wanted && !gif.Create(job.gif)) return fail("cannot write " + job.gif);
    bar.Show(0);

    std::unique_ptr<GifFrameEncoder> encoder;
    if (workers == 0 && gif_wanted) encoder = std::make_unique<GifFrameEncoder>(job.scale);
    if (workers > 0) {
        const std::string failure = processes.Start(job, block, workers);
        if (!failure.empty()) return fail(failure);
    }
    std::vector<uint8_t> first_dac;
    for (int k = 0; k < frames; ++k) {
        SlotHead& slot = block.slot_of(k);
        const uint32_t ready = 2 * static_cast<uint32_t>(k) + 1;
        if (workers == 0) {
            ProduceFrame(job, block, k, encoder.get());
        } else {
            for (uint32_t turn; (turn = slot.turn.load(std::memory_order_acquire)) != ready;) {
                // A worker that died holding the frame never hands it over.
                if (AwaitTurnChange(slot, turn, 20)) {
                    const std::string failure = processes.Reap(false);
                    if (!failure.empty()) return fail(failure);
                }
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
                if (!gif.WriteHead(colours, 0, job.scale)) return fail("cannot write " + job.gif);
            }
            // A GIF holds one colour table; a mode keeps its palette, so
            // every frame must agree with the first.
            if (!std::equal(first_dac.begin(), first_dac.end(), slot.dac))
                return fail("frame " + std::to_string(k) + " has other colours than frame 0");
            if (!gif.AddEncodedFrame(block.data(slot), slot.size)) return fail("cannot write " + job.gif);
        }
        HandOver(slot, 2 * static_cast<uint32_t>(k + slots));
        bar.Show(k + 1);
    }
    const std::string failure = processes.Reap(true);
    if (!failure.empty()) return fail(failure);
    if (gif_wanted && !gif.Close()) return fail("cannot write " + job.gif);
    bar.Finish();
    return "";
}

}  // namespace vx
