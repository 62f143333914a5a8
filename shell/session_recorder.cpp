#include "shell/session_recorder.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/scene_state.h"
#include "shell/file_checksum.h"

namespace vx {
namespace {

// A replay may run elsewhere: the path from the root, as it was named
// (links are not resolved).
std::string Absolute(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

RecordedFile FileRecord(const std::string& path, bool prompted) {
    return RecordedFile{prompted, FileChecksum(path), Absolute(path)};
}

}  // namespace

bool SessionRecorder::Open(const std::string& path, std::string& error) {
    // Tried now and let go: a viewer killed in the dialogue leaves nothing.
    path_ = path;
    OutputFile probe;
    if (probe.Open(path)) return true;
    error = probe.error();
    return false;
}

void SessionRecorder::Begin(int pace, int ambient, const FileOptions& options, bool object_prompted,
                            bool map_prompted) {
    Recording start;
    start.pace = pace;
    start.ambient = ambient;
    start.options = options;
    start.object = FileRecord(scene.object_file, object_prompted);
    start.map = FileRecord(scene.map_file, map_prompted);
    text_ = FormatRecordingStart(start);
    begun_ = true;
}

void SessionRecorder::Add(const RecordedEvent& event) {
    if (!begun_ || ended_) return;
    text_ += FormatRecordingEvent(event);
    last_pass_ = event.frame;
}

void SessionRecorder::Frame(int64_t pass, int detail, int16_t rate) {
    RecordedEvent e;
    e.frame = pass;
    if (detail != detail_ || pass == 0) {
        e.kind = RecordedEvent::kDetail;
        e.value = detail_ = detail;
        Add(e);
    }
    if (rate != rate_ || pass == 0) {
        e.kind = RecordedEvent::kRate;
        e.value = rate_ = rate;
        Add(e);
    }
    last_pass_ = pass;
}

void SessionRecorder::Input(int64_t pass, const PassInput& input) {
    RecordedEvent e;
    e.frame = pass;
    if (!input.key.empty()) {
        e.kind = RecordedEvent::kKey;
        e.key = input.key;
        Add(e);
    }
    if (input.turn.across != 0 || input.turn.down != 0) {
        e.kind = RecordedEvent::kTurn;
        e.turn = input.turn;
        Add(e);
    }
    for (const std::string& file : input.drops) {
        // Read now: the file may change once it is loaded.
        e.kind = RecordedEvent::kDrop;
        e.checksum = FileChecksum(file);
        e.path = Absolute(file);
        Add(e);
    }
}

void SessionRecorder::Loaded(int64_t pass, const FileLoad& load) {
    RecordedEvent e;
    e.frame = pass;
    e.kind = RecordedEvent::kLoad;
    e.role = load.role;
    e.keep_zoom = load.keep_zoom;
    e.checksum = FileChecksum(load.path);
    e.path = Absolute(load.path);
    Add(e);
}

void SessionRecorder::End(int64_t pass) {
    RecordedEvent e;
    e.frame = pass;
    e.kind = RecordedEvent::kEnd;
    Add(e);
    ended_ = true;
}

std::string SessionRecorder::Finish() {
    if (!begun_) return "";
    if (!ended_) End(last_pass_);
    // A recording of its own: it is written as it stands even after Ctrl-C.
    OutputFile out;
    out.KeepWhenInterrupted();
    if (!out.Open(path_)) return out.error();
    // A short write leaves the stream's error set, which Commit reports.
    std::fwrite(text_.data(), 1, text_.size(), out.stream());
    return out.Commit() ? "" : out.error();
}

}  // namespace vx
