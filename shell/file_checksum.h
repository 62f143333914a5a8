// The checksum a recording keeps of each file it names, to tell at replay
// whether the file is still the one that was read.
#pragma once

#include <string>

namespace vx {

// "sha256:" and the SHA-256 of the file's bytes in lower-case hex (as
// sha256sum prints it), or "unreadable" when the file cannot be read.
std::string FileChecksum(const std::string& path);

}  // namespace vx
