// The ring of frames shared between a turntable's workers and the process
// that writes the frames in order: memory mapped before the fork, a few
// slots a worker, each with room for one encoded frame, so that its size is
// bounded whatever the frame count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vx {

constexpr size_t kDacBytes = 768;

// One frame's place in the ring. Frame k takes slot k mod slots; `turn` is
// 2k while the slot waits for frame k and 2k + 1 once it holds it.
struct SlotHead {
    std::atomic<uint32_t> turn;
    std::atomic<uint32_t> waiters;  // processes in AwaitTurnChange
    uint32_t size;   // bytes of the encoded GIF frame
    int32_t fault;   // 1: `message` says why the frame failed
    char message[240];
    uint8_t dac[kDacBytes];
};

struct RingHeader {
    std::atomic<uint32_t> next_frame;  // the next frame a worker takes
    std::atomic<uint32_t> stop;        // 1: the parent gave up; workers leave
};

class FrameRing {
public:
    FrameRing(int slots, size_t data_bytes);
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;
    ~FrameRing();

    bool ok() const { return base_ != nullptr; }
    int slots() const { return slots_; }
    RingHeader& header() { return *reinterpret_cast<RingHeader*>(base_); }
    SlotHead& slot(int i);
    SlotHead& slot_of(int frame) { return slot(frame % slots_); }
    uint8_t* data(SlotHead& s) { return reinterpret_cast<uint8_t*>(&s) + sizeof(SlotHead); }

    // Tells the workers to leave, waking any that wait.
    void Stop();

private:
    static size_t Align(size_t n) { return (n + 63) / 64 * 64; }
    int slots_;
    size_t stride_, size_;
    uint8_t* base_ = nullptr;
};

// Sets the slot's turn and wakes those that wait on it.
void HandOver(SlotHead& s, uint32_t turn);

// Waits while the slot's turn is still `seen`, for a change, a signal or at
// most `milliseconds`; true if the time ran out.
bool AwaitTurnChange(SlotHead& s, uint32_t seen, long milliseconds);

// Marks the slot's frame as failed, for `message`.
void SetFault(SlotHead& s, const std::string& message);

}  // namespace vx
