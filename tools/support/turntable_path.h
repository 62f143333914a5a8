// Scripted turntables: keys pressed and turns made at given frames, or a
// named path for the common cases (the notation is in the README).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/support/turntable.h"

namespace vx {

struct TurntablePath {
    std::vector<PathStep> steps;      // by frame, in the order written
    std::optional<TurntableAngles> spin;  // a named path's spin, set at frame 0
    int frames = 0;                   // a named path's length (one whole loop); 0: none
};

// "orbit", "tumble", or events "FRAME:KEYS" and "FRAME:@X,Y,Z" apart by
// blanks. The reason in `error` when the text is not a path.
std::optional<TurntablePath> ParseTurntablePath(const std::string& text, std::string& error);

// The angles of `frames` frames from `start`, the keys applied to the
// scene as the frames reach them (their spin turns the frames after). The
// scene and the DAC are as they were on return, so that the frames can be
// drawn from the start again with ApplyPathSteps.
std::vector<TurntableAngles> PathAngles(const TurntablePath& path, TurntableAngles start, int frames);

// Applies to the scene the keys of the steps before or at `frame` from step
// `next` on; `next` ends past them. Frames come in rising order per process.
void ApplyPathSteps(const std::vector<PathStep>& steps, int frame, size_t& next);

}  // namespace vx
