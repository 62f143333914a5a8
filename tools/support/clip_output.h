// Writing a turntable as a clip: MP4 (H.264), WebM (VP9) through FFmpeg's
// libraries, or an animated WebP through libwebp, chosen by the file's
// extension. The file appears whole when the clip is closed, or not at all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/support/clip_picture.h"

namespace vx {

enum class ClipKind { kMp4, kWebm, kWebp };

// A WebM's codec: VP9 plays nearly everywhere; AV1 is smaller for the time.
enum class ClipCodec { kDefault, kVp9, kAv1 };

struct ClipSettings {
    std::string path;
    ClipKind kind = ClipKind::kMp4;
    ClipCodec codec = ClipCodec::kDefault;
    int fps = 70;
    int crf = -1;      // MP4 0..51, WebM 0..63; -1: the codec's default
    int quality = -1;  // lossy WebP 0..100; -1: lossless WebP
    bool lossless = false;
};

constexpr int kDefaultMp4Crf = 28, kDefaultVp9Crf = 32, kDefaultAv1Crf = 35;
constexpr int kMaxClipFps = 240;

// The kind that the name's extension (any case) stands for: .mp4 / .m4v,
// .webm, .webp. False, with `reason`, for anything else.
bool ClipKindOf(const std::string& path, ClipKind& kind, std::string& reason);

// "vp9" or "av1"; false for anything else.
bool ClipCodecOf(const std::string& name, ClipCodec& codec);

// The settings checked against their kind: "" or why they do not fit.
std::string CheckClipSettings(const ClipSettings& settings);

// The pixels the kind's encoder takes: YUV 4:4:4 for lossy video, RGB when
// lossless (exact), BGRA words for WebP.
ClipPixels ClipPixelsOf(const ClipSettings& settings);

class ClipWriter {
public:
    virtual ~ClipWriter() = default;
    // The encoder ready and the file begun; false with error() set.
    virtual bool Open(const ClipSettings& settings, const ClipPicture& picture) = 0;
    // One picture (ClipPictureBytes(picture) bytes in its layout), the next
    // frame.
    virtual bool Add(const uint8_t* picture) = 0;
    // The last frames encoded and the file in place of any old one.
    virtual bool Close() = 0;
    // Stops; the old file, if any, stays as it was.
    virtual void Abandon() = 0;
    // "cannot write PATH: reason".
    const std::string& error() const { return error_; }

protected:
    bool Fail(const std::string& path, const std::string& reason);
    std::string error_;
};

std::unique_ptr<ClipWriter> MakeClipWriter(ClipKind kind);
std::unique_ptr<ClipWriter> MakeVideoWriter();  // MP4 and WebM
std::unique_ptr<ClipWriter> MakeWebpWriter();

}  // namespace vx
