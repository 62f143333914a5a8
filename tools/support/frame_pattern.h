// The file names of a turntable's PNG frames: a printf pattern with one
// decimal conversion for the frame number.
#pragma once

#include <string>

namespace vx {

// True if `pattern` holds exactly one decimal conversion (%d, %i or %u, with
// optional flags from "-+ 0", a width and a precision of up to two digits
// each) and no other directive than %%. Otherwise `reason` says why.
bool CheckFramePattern(const std::string& pattern, std::string& reason);

// The file name of frame `frame`; the pattern must have passed the check.
std::string FrameFileName(const std::string& pattern, int frame);

}  // namespace vx
