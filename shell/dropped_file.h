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

}  // namespace vx
