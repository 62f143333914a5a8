#include <chrono>
#include <ctime>
#include <thread>

#include "platform/timer.h"

namespace vx {

// Seconds since local midnight, as a float32. The first reading takes the
// time of day from the system clock; later readings add the monotonic time
// elapsed since, so the clock never runs backwards: not at midnight (where
// a time of day restarts from 0 and the frame rate would freeze for a day),
// nor when the system clock is set or summer time begins or ends.
float TimerSeconds() {
    static double start_of_day = -1.0;
    static timespec start_mono;
    timespec mono;
    clock_gettime(CLOCK_MONOTONIC, &mono);
    if (start_of_day < 0.0) {
        timespec real;
        clock_gettime(CLOCK_REALTIME, &real);
        std::tm local;
        const time_t now = real.tv_sec;
        localtime_r(&now, &local);
        start_of_day = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + real.tv_nsec * 1e-9;
        start_mono = mono;
    }
    const double elapsed = static_cast<double>(mono.tv_sec - start_mono.tv_sec) +
                           static_cast<double>(mono.tv_nsec - start_mono.tv_nsec) * 1e-9;
    return static_cast<float>(start_of_day + elapsed);
}

void PaceFrame(int fps) {
    using Clock = std::chrono::steady_clock;
    static Clock::time_point next{};
    if (fps <= 0) return;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    const Clock::time_point now = Clock::now();
    // More than a period behind (the first frame, a stall): start afresh
    // rather than run fast to catch up.
    if (now > next + period) next = now;
    else std::this_thread::sleep_until(next);
    next += period;
}

}  // namespace vx
