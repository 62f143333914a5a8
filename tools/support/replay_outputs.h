// veltrix-render --replay's many-frame outputs, fed one frame at a time
// while frame_buffer and the DAC hold it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/support/clip_output.h"
#include "tools/support/clip_picture.h"
#include "tools/support/gif_output.h"

namespace vx {

// The GIF of a replay: the first frame's colours in the head, a table of
// its own for each frame whose colours differ (the keys change palettes).
class ReplayGif {
public:
    // Frame n (0 begins the file at `path`): "" or why it failed.
    std::string Add(const std::string& path, int64_t n, int scale, int delay);
    std::string Close();
    void Abandon();

private:
    AnimatedGifWriter writer_;
    std::unique_ptr<GifFrameEncoder> encoder_;
    std::vector<uint8_t> buffer_, head_;
    int width_ = 0, height_ = 0;
};

// The video of a replay: its picture planned on the first frame; a frame
// of another detail (the window was resized) is fitted into the same
// picture when a whole scale fits it.
class ReplayClip {
public:
    // Frame n (0 opens the clip), fitted into width x height (0: scaled by
    // `scale`): "" or why it failed.
    std::string Add(const ClipSettings& settings, int64_t n, int scale, int width, int height);
    std::string Close();
    void Abandon();

private:
    std::unique_ptr<ClipWriter> writer_;
    ClipPicture picture_;
    int frame_w_ = 0, frame_h_ = 0;
    std::vector<uint8_t> bytes_;
};

}  // namespace vx
