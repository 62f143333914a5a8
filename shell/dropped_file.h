// A file dropped on the window while the viewer runs.
#pragma once

#include <string>

namespace vx {

// Loads the file as the map (a GIF signature) or else as the object, with
// the start-up's messages on the console; the rest of the scene (mode,
// angles, spin, colour table) stays. A file that cannot be read leaves the
// scene as it was and says why, on standard error and over the picture.
void LoadDroppedFile(const std::string& path);

}  // namespace vx
