// veltrix --record FILE: what decides each frame's pixels, written as a
// recording (shell/recording_format.h) when the loop ends, however it ends.
#pragma once

#include <cstdint>
#include <string>

#include "platform/atomic_file.h"
#include "shell/interactive_loop.h"
#include "shell/recording_format.h"

namespace vx {

class SessionRecorder final : public PassRecorder {
public:
    // Tries the file at once, so that a name that cannot be written is said
    // before the dialogue; nothing is there until Finish.
    bool Open(const std::string& path, std::string& error);

    // After the start-up: the pace, the ambient shades, the options and the
    // two files the scene holds (their paths made absolute, their checksums
    // taken now).
    void Begin(int pace, int ambient, const FileOptions& options, bool object_prompted, bool map_prompted);

    void Frame(int64_t pass, int detail, int16_t rate) override;
    void Input(int64_t pass, const PassInput& input) override;
    void Loaded(int64_t pass, const FileLoad& load) override;
    void End(int64_t pass) override;

    // Writes the recording whole, with an end line at the last pass if the
    // loop was left by a fault. "" when written, else why not. Without
    // Begin (the start-up stopped) nothing is written.
    std::string Finish();

private:
    void Add(const RecordedEvent& event);

    std::string path_;
    std::string text_;
    bool begun_ = false, ended_ = false;
    int detail_ = 0;
    int16_t rate_ = 0;
    int64_t last_pass_ = 0;
};

}  // namespace vx
