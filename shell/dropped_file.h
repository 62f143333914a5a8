// A file dropped on the window while the viewer runs.
#pragma once

#include <string>

#include "shell/startup_dialogue.h"

namespace vx {

// The command line's --flip, --crease and --dither, for dropped files too.
void SetDropOptions(const FileOptions& options);
const FileOptions& DropOptions();

// Loads the file as the map (a picture format) or else as the object, in
// any format the command line takes, with the start-up's messages on the
// console; the rest of the scene (mode,
// angles, spin, colour table) stays. A file that cannot be read leaves the
// scene as it was and says why, on standard error and over the picture.
void LoadDroppedFile(const std::string& path);

// The same load without a word over the picture: "" when the file is in,
// else why not (the scene as it was). The role fixes what the file is to
// be (a map half written may not look like a picture yet); with keep_zoom
// a new object is shown at the zoom in use rather than at 1.
enum class FileRole { kByContent, kObject, kMap };
std::string LoadFileInPlace(const std::string& path, FileRole role, bool keep_zoom);

// A load that has put a file in, as LoadFileInPlace was asked for it: the
// same call with the same file gives the same scene again.
struct FileLoad {
    std::string path;
    FileRole role = FileRole::kByContent;
    bool keep_zoom = false;
};

// A refusal as a drop's: one line on standard error and over the picture.
void SayRefusal(const std::string& why);
std::string FileBaseName(const std::string& path);

}  // namespace vx
