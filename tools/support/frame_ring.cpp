#include "tools/support/frame_ring.h"

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <new>

namespace vx {
namespace {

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

}  // namespace

FrameRing::FrameRing(int slots, size_t data_bytes)
    : slots_(slots),
      stride_(Align(sizeof(SlotHead) + data_bytes)),
      size_(Align(sizeof(RingHeader)) + stride_ * static_cast<size_t>(slots)) {
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    if (!base_) return;
    new (base_) RingHeader{};
    for (int i = 0; i < slots; ++i) new (&slot(i)) SlotHead{};
    for (int i = 0; i < slots; ++i) slot(i).turn.store(2 * static_cast<uint32_t>(i));
}

FrameRing::~FrameRing() {
    if (base_) munmap(base_, size_);
}

SlotHead& FrameRing::slot(int i) {
    return *reinterpret_cast<SlotHead*>(base_ + Align(sizeof(RingHeader)) + stride_ * static_cast<size_t>(i));
}

void FrameRing::Stop() {
    header().stop.store(1);
    for (int i = 0; i < slots_; ++i) FutexWakeAll(slot(i).turn);
}

// No system call when no one waits. Both sides are sequentially
// consistent: a waiter that missed the new turn has been counted.
void HandOver(SlotHead& s, uint32_t turn) {
    s.turn.store(turn);
    if (s.waiters.load() != 0) FutexWakeAll(s.turn);
}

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

}  // namespace vx
