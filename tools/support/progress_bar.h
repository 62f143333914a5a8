// The turntable's progress bar on standard error.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace vx {

// The progress bar's line after `done` of `total` frames in `seconds`: the
// bar, the percentage, and once frames are done the rate and the time left.
std::string ProgressText(long done, long total, double seconds);

// The bar with the rate and the time left, redrawn in place when its
// percentage changes or time has passed.
class ProgressBar {
public:
    ProgressBar(bool shown, long total);
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar() { Finish(); }

    void Show(long done);
    void Finish();  // ends the bar's line

private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    long total_;
    Clock::time_point start_, drawn_;
    int last_percent_ = -1;
    size_t widest_ = 0;
};

}  // namespace vx
