/*
 * Formats a progress line and decides when to redraw it on standard error. Show drops calls that
 * come too soon, then has ProgressText build the line from the time since construction. Finish
 * ends the line and switches the bar off, so later calls print nothing.
 */
#include "tools/support/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vx {

std::string ProgressText(long done, long total, double seconds) {
    total = std::max(total, 1L);
    done = std::clamp(done, 0L, total);
    // Rounded down, so 100 appears only when all is done: 199 of 200 gives 99.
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
        // Rounded up, so 0:00 is left only at the end: 10 of 100 frames in 4 s is 2.5 a second,
        // and 90 / 2.5 gives 0:36.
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

ProgressBar::ProgressBar(bool shown, long total) : shown_(shown), total_(std::max(total, 1L)), start_(Clock::now()) {}

void ProgressBar::Show(long done) {
    if (!shown_) return;
    const Clock::time_point now = Clock::now();
    const int percent = static_cast<int>(std::min(done, total_) * 100 / total_);
    const bool first = last_percent_ < 0, finished = done >= total_;
    // The first and last draws never wait. An unchanged percentage is redrawn after half a second
    // to refresh the rate and time; a changed one waits 40 ms.
    if (!first && !finished && (percent == last_percent_ ? now - drawn_ < std::chrono::milliseconds(500)
                                                         : now - drawn_ < std::chrono::milliseconds(40)))
        return;
    // The full bar is drawn once, however often Show is called after it.
    if (!first && finished && last_percent_ == 100) return;
    last_percent_ = percent;
    drawn_ = now;
    const std::string text = ProgressText(done, total_, std::chrono::duration<double>(now - start_).count());
    // Spaces over what a longer line left.
    widest_ = std::max(widest_, text.size());
    std::fprintf(stderr, "\rveltrix-render: %-*s", static_cast<int>(widest_), text.c_str());
    std::fflush(stderr);
}

void ProgressBar::Finish() {
    // No newline if nothing was drawn.
    if (shown_ && last_percent_ >= 0) std::fputc('\n', stderr);
    shown_ = false;
}

}  // namespace vx
