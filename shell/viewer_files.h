// The files the running viewer shows: the objects the command line named,
// stepped through with Page Down and Page Up, and, when watched, the object
// and the map read again when they change on disk.
#pragma once

#include <string>
#include <vector>

#include "shell/dropped_file.h"

namespace vx {

// The command line's objects, `current` the one loaded.
void SetViewerFiles(const std::vector<std::string>& objects, size_t current);
// "2/3" while several objects are named, else "".
std::string ViewerFilePosition();

// Watching from now on the files shown (the object's and the map's, as
// they change); "" if it can, else why not.
std::string WatchViewerFiles();

// Once a pass, with the pass's key: Page Down / Page Up load the next or
// the previous object (round the end; one that cannot be read is said and
// skipped), and a watched file that has changed and then kept still for a
// moment is read again, keeping mode, angles, spin and zoom. A file that
// does not read (it may be half written) is tried again after each change
// and a few times after that, before it is said why; the old scene stays.
// The loads that put a file in, in order (none: the scene is as it was).
std::vector<FileLoad> FollowViewerFiles(const std::string& key);

}  // namespace vx
