// The text of a recorded session (veltrix --record, veltrix-render
// --replay): a first line "veltrix-record 1", the start (pace, file
// options, the two files with their checksums), then one line per event,
// each beginning with the number of the frame it belongs to. The format is
// described in docs/recording.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/interactive_loop.h"
#include "shell/startup_dialogue.h"

namespace vx {

constexpr int kRecordingVersion = 1;

// A file the session read: how it was named (at a prompt, or on the command
// line), its checksum ("sha256:" and 64 hex digits, or "unreadable") and
// its path.
struct RecordedFile {
    bool prompted = false;
    std::string checksum;
    std::string path;
};

struct RecordedEvent {
    enum Kind {
        kDetail,  // before the frame: its detail (value)
        kRate,    // before the frame: the rate its marks show (value)
        kKey,     // after the frame is shown: the key taken
        kTurn,    // after: the degrees a drag turned
        kDrop,    // after: a file dropped on the window (path, checksum)
        kLoad,    // after the drops: a file the loop loaded as it follows files (role, keep_zoom, path, checksum)
        kEnd,     // the loop ended in this frame's pass
    };
    int64_t frame = 0;
    Kind kind = kEnd;
    int value = 0;
    std::string key;
    PointerTurn turn;
    FileRole role = FileRole::kByContent;
    bool keep_zoom = false;
    std::string checksum, path;
};

struct Recording {
    int pace = 70;     // --fps
    int ambient = 0;   // --ambient (0 to 63 shades)
    FileOptions options;
    RecordedFile object, map;
    std::vector<RecordedEvent> events;  // frames never decrease; kEnd last
};

// The lines up to the first event, and one event's line (each with its "\n").
std::string FormatRecordingStart(const Recording& recording);
std::string FormatRecordingEvent(const RecordedEvent& event);

// The whole text back; nothing, with `error` "line N: reason", when it is
// not a recording of this version or a line is malformed.
std::optional<Recording> ParseRecording(const std::string& text, std::string& error);

// A key as one word of the format ("q", "space", "esc", "F12", "hex:0003"),
// and back (false for a word that names no key).
std::string KeyWord(const std::string& key);
bool KeyFromWord(const std::string& word, std::string& key);

// A path as one word: bytes below 33, 127 and '%' as %XX; and back.
std::string PathWord(const std::string& path);
bool PathFromWord(const std::string& word, std::string& path);

}  // namespace vx
