/*
 * Feeds replayed frames to a GIF or a video, reading the pixels from the global scene and the
 * colours from the DAC, so Add must run while both still hold the frame. Frame 0 has to come
 * first: it opens the output and sets up what later calls use. Close or Abandon then ends it. A
 * change of frame size is an error for the GIF, while the video plans its picture again.
 */
#include "tools/support/replay_outputs.h"

#include "core/scene_state.h"
#include "platform/dac.h"
#include "platform/frame_present.h"

namespace vx {

std::string ReplayGif::Add(const std::string& path, int64_t n, int scale, int delay) {
    const Scene& s = scene;
    std::vector<uint8_t> colours(768);
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = Dac6To8(DacEntries()[i]);
    if (n == 0) {
        width_ = s.frame.width;
        height_ = s.frame.height;
        head_ = colours;
        if (!writer_.Create(path) || !writer_.WriteHead(head_, 0, scale)) return writer_.error();
        encoder_ = std::make_unique<GifFrameEncoder>(scale);
        // Sized once for the largest encoded frame and reused for each one.
        buffer_.resize(GifMaxFrameBytes(scale));
    } else if (s.frame.width != width_ || s.frame.height != height_) {
        return "frame " + std::to_string(n) + " is " + std::to_string(s.frame.width) + " x " +
               std::to_string(s.frame.height) + ", frame 0 " + std::to_string(width_) + " x " +
               std::to_string(height_) +
               " (the window changed the detail): a GIF's frames are all one size; write --png-frames instead";
    }
    const size_t size = encoder_->Encode(s.frame_buffer.data(), delay, buffer_.data());
    // Compared with frame 0, not the previous frame, since the head holds frame 0's colours; a
    // return to them needs no table.
    const bool written = colours == head_ ? writer_.AddEncodedFrame(buffer_.data(), size)
                                          : writer_.AddEncodedFrame(buffer_.data(), size, colours.data());
    return written ? "" : writer_.error();
}

std::string ReplayGif::Close() { return writer_.Close() ? "" : writer_.error(); }

void ReplayGif::Abandon() { writer_.Abandon(); }

std::string ReplayClip::Add(const ClipSettings& settings, int64_t n, int scale, int width, int height) {
    const Scene& s = scene;
    if (n == 0 || s.frame.width != frame_w_ || s.frame.height != frame_h_) {
        const ClipPixels pixels = ClipPixelsOf(settings);
        ClipPicture picture;
        // Later plans aim at the first picture's width and height, with scale 1, because the
        // writer was opened with that picture.
        const std::string reason = n == 0 ? PlanClipPicture(s.frame.width, s.frame.height, scale, width, height, pixels, picture)
                                          : PlanClipPicture(s.frame.width, s.frame.height, 1, picture_.width,
                                                            picture_.height, pixels, picture);
        if (!reason.empty()) return "frame " + std::to_string(n) + ": " + reason;
        if (n == 0) {
            writer_ = MakeClipWriter(settings.kind);
            if (!writer_->Open(settings, picture)) return writer_->error();
        }
        picture_ = picture;
        frame_w_ = s.frame.width;
        frame_h_ = s.frame.height;
        // Zeroed as well as resized, so nothing of the former layout stays in the buffer.
        bytes_.assign(ClipPictureBytes(picture_), 0);
    }
    ConvertClipPicture(s.frame_buffer.data(), s.frame.width, s.frame.height, DacEntries(), picture_, bytes_.data());
    return writer_->Add(bytes_.data()) ? "" : writer_->error();
}

// There is no writer until frame 0 has been planned; closing before that counts as success.
std::string ReplayClip::Close() { return !writer_ || writer_->Close() ? "" : writer_->error(); }

void ReplayClip::Abandon() {
    if (writer_) writer_->Abandon();
}

}  // namespace vx
