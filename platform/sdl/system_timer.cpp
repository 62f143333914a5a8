#include <ctime>

#include "platform/timer.h"

namespace vx {

float TimerSeconds() {
    // Seconds since local midnight from the system clock, as a float32.
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local;
    time_t now = ts.tv_sec;
    localtime_r(&now, &local);
    const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ts.tv_nsec * 1e-9;
    return static_cast<float>(seconds);
}

}  // namespace vx
