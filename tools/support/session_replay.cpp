#include "tools/support/session_replay.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/scene_state.h"
#include "display/palettes.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/interruption.h"
#include "shell/ambient_option.h"
#include "shell/dropped_file.h"
#include "shell/file_checksum.h"
#include "shell/interactive_loop.h"
#include "shell/startup_dialogue.h"

namespace vx {
namespace {

// Where a recorded file is now: where it was, else beside the recording
// (a session sent with its files in one folder).
std::string FindRecordedFile(const std::string& recorded, const std::string& recording_path) {
    if (FileIsRegular(recorded)) return recorded;
    const size_t slash = recording_path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : recording_path.substr(0, slash + 1);
    const size_t name = recorded.find_last_of('/');
    const std::string beside = folder + (name == std::string::npos ? recorded : recorded.substr(name + 1));
    return FileIsRegular(beside) ? beside : recorded;
}

void CheckFile(const ReplaySettings& settings, const std::string& path, const std::string& checksum,
               const std::string& when) {
    if (settings.warn && FileChecksum(path) != checksum)
        settings.warn(path + ": not the file the recording read " + when + " (" +
                      (checksum == "unreadable" ? std::string("it could not be read then") : "its SHA-256 differs") +
                      "); the frames from there may differ");
}

// The answer that gives `path` at a prompt: the field ends at a comma, and
// a field in double quotes runs to the next one.
std::string PromptAnswer(const std::string& path) {
    const bool plain = path.find(',') == std::string::npos && !path.empty() && path[0] != '"' && path[0] != ' ' &&
                       path[0] != '\t';
    return plain ? path : "\"" + path + "\"";
}

}  // namespace

int64_t RecordingFrames(const Recording& recording) {
    return recording.events.empty() ? 0 : recording.events.back().frame + 1;
}

std::string ReplayRecording(const Recording& r, const ReplaySettings& settings,
                            const std::function<std::string(int64_t)>& frame) {
    // The start: the dialogue's answers for prompted files, the command
    // line's door for the others, as the session had them.
    const std::string object = FindRecordedFile(r.object.path, settings.recording_path);
    const std::string map = FindRecordedFile(r.map.path, settings.recording_path);
    for (const auto& [path, prompted] : {std::pair{&object, r.object.prompted}, std::pair{&map, r.map.prompted}})
        if (prompted && PromptAnswer(*path) != *path && path->find('"') != std::string::npos)
            return *path + ": a name that cannot be answered at a prompt (it holds a double quote)";
    CheckFile(settings, object, r.object.checksum, "at the start");
    CheckFile(settings, map, r.map.checksum, "at the start");
    std::vector<std::string> answers;
    if (r.object.prompted) answers.push_back(PromptAnswer(object));
    if (r.map.prompted) answers.push_back(PromptAnswer(map));
    headless::SetInputLines(answers);
    RunStartup(r.object.prompted ? std::nullopt : std::optional<std::string>(object),
               r.map.prompted ? std::nullopt : std::optional<std::string>(map), r.options);
    SetDropOptions(r.options);
    SetAmbient(r.ambient);
    SetPalette(1);  // the display start's, which current_palette does not record

    Scene& s = scene;
    LoopState loop;
    const int64_t frames = RecordingFrames(r);
    size_t next = 0;
    for (int64_t n = 0; n < frames; ++n) {
        if (InterruptionSignal() != 0) return "interrupted";
        // This frame's events: those before it is drawn first, in the
        // order written; then what the pass took.
        size_t end = next;
        while (end < r.events.size() && r.events[end].frame == n) ++end;
        PassInput input;
        for (size_t i = next; i < end; ++i) {
            const RecordedEvent& e = r.events[i];
            if (e.kind == RecordedEvent::kDetail && e.value != s.frame.detail) SetDetail(e.value);
            if (e.kind == RecordedEvent::kRate) s.frame_rate = static_cast<int16_t>(e.value);
            if (e.kind == RecordedEvent::kKey) input.key = e.key;
            if (e.kind == RecordedEvent::kTurn) input.turn = e.turn;
            if (e.kind == RecordedEvent::kDrop || e.kind == RecordedEvent::kLoad) {
                const std::string path = FindRecordedFile(e.path, settings.recording_path);
                CheckFile(settings, path, e.checksum, "at frame " + std::to_string(n));
                if (e.kind == RecordedEvent::kDrop) input.drops.push_back(path);
                else input.loads.push_back({path, e.role, e.keep_zoom});
            }
        }
        next = end;
        DrawLoopFrame(settings.rate_marks);
        const std::string failure = frame(n);
        if (!failure.empty()) return failure;
        std::fill(s.frame_buffer.data(), s.frame_buffer.data() + s.frame.bytes, uint8_t{0});
        loop.pass = n;
        if (n + 1 < frames) ActOnInput(loop, input, false);
    }
    return "";
}

}  // namespace vx
