// veltrix-render --replay: a recorded session's frames drawn again, byte
// for byte, from its files and events.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/recording_format.h"

namespace vx {

// The number of frames the session showed (its end frame + 1).
int64_t RecordingFrames(const Recording& recording);

struct ReplaySettings {
    std::string recording_path;  // files not found where recorded are looked for beside it
    bool rate_marks = true;
    // A file whose checksum is not the recorded one: the replay goes on
    // (the frames from there may differ), and this is told why.
    std::function<void(const std::string&)> warn;
};

// Loads the files as the session did (through the headless console), then
// draws every frame in order into frame_buffer and calls `frame` with
// its number while frame_buffer and the DAC hold it. "" at the end, else
// why it stopped: `frame`'s reason or "interrupted". A start file that
// cannot be loaded throws as RunStartup does.
std::string ReplayRecording(const Recording& recording, const ReplaySettings& settings,
                            const std::function<std::string(int64_t)>& frame);

}  // namespace vx
