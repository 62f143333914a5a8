// Turntables: a run of frames of the loaded scene, the angles advancing as
// the viewer's loop advances them, rendered by worker processes and written
// in order as an animated GIF, numbered PNGs or a video.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/support/clip_output.h"
#include "tools/support/frame_pattern.h"

namespace vx {

struct TurntableAngles {
    int16_t x = 0, y = 0, z = 0;
};

// What happens just before frame `frame` is drawn (a scripted path): the
// keys, through the viewer's key handling, and a turn (degrees added to
// the angles).
struct PathStep {
    int frame = 0;
    std::string keys;
    TurntableAngles turn;
};

constexpr int kMaxTurntableFrames = 100000;

// Frame 0 at `start`, then each angle = (angle + spin) remainder 360
// (truncating), plus 360 when negative. `start` must lie in 0..359.
std::vector<TurntableAngles> AdvanceTurntable(TurntableAngles start, TurntableAngles spin, int frames);

struct TurntableJob {
    std::vector<TurntableAngles> angles;  // one per frame
    std::vector<PathStep> steps;          // keys pressed at frames, by frame (their turns are in angles)
    std::string gif;                      // empty: no GIF
    int delay = 4;                        // GIF delay per frame, hundredths of a second
    std::string png_pattern;              // empty: no PNG frames
    int scale = 1;                        // GIF and PNG frames, in both directions
    ClipSettings clip;                    // clip.path empty: no video
    int clip_width = 0, clip_height = 0;  // the video's picture size; 0: the frame times scale
    ClipPicture clip_picture;             // planned by RunTurntable for the workers
    int jobs = 1;                         // 1: render in this process
    bool progress = false;                // a progress bar on standard error
};

// Renders every frame of the job on a cleared buffer, in the current mode,
// from the scene as it stands (loaded, keys applied), and writes the files.
// With jobs > 1 the frames are rendered, and encoded, by forked workers
// while this process writes the GIF's frames in order; the bytes written
// are the same for any number of jobs. PNG frames are 8-bit indexed. Returns an empty string on success,
// else the reason for the failure. The scene itself is left as one frame
// of rendering leaves it when jobs is 1, untouched otherwise.
std::string RunTurntable(const TurntableJob& job);

// The number of processors this process may run on (at least 1).
int AvailableProcessors();

}  // namespace vx
