// Files watched for changes on disk, asked without waiting. The folder of
// each file is watched, so that a file saved by writing a new one and
// renaming it over the old is seen as well as one written in place.
#pragma once

#include <string>
#include <vector>

namespace vx {

// Watches these files from now on (the ones before are forgotten); "" if
// it can, else why not (in words for a message).
std::string WatchFiles(const std::vector<std::string>& files);
// Those of the watched files written, replaced, made or removed since the
// last call, each once; empty when nothing happened. Never waits.
std::vector<std::string> TakeChangedFiles();

}  // namespace vx
