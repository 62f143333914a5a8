// Animated WebP with libwebp's animation encoder: each frame against the
// last (only what changed is stored), lossless unless a quality is asked
// for. The encoder assembles the file in memory; it is written whole.
#include <cmath>
#include <string>

#include <webp/encode.h>
#include <webp/mux.h>

#include "platform/atomic_file.h"
#include "tools/support/clip_output.h"

namespace vx {
namespace {

class WebpWriter final : public ClipWriter {
public:
    ~WebpWriter() override { Abandon(); }
    bool Open(const ClipSettings& settings, const ClipPicture& picture) override;
    bool Add(const uint8_t* picture) override;
    bool Close() override;
    void Abandon() override;

private:
    // Milliseconds from the start to frame k: rounded, so that the
    // durations keep the rate on average.
    int Timestamp(int64_t k) const {
        return static_cast<int>(std::llround(static_cast<double>(k) * 1000.0 / settings_.fps));
    }
    bool Lost(const std::string& reason) { return Fail(settings_.path, reason); }

    ClipSettings settings_;
    ClipPicture picture_;
    WebPAnimEncoder* encoder_ = nullptr;
    WebPConfig config_{};
    int64_t frames_ = 0;
};

bool WebpWriter::Open(const ClipSettings& settings, const ClipPicture& picture) {
    Abandon();
    error_.clear();
    settings_ = settings;
    picture_ = picture;
    frames_ = 0;
    if (picture.width > WEBP_MAX_DIMENSION || picture.height > WEBP_MAX_DIMENSION)
        return Lost("a WebP is at most 16383 pixels wide and high");
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config_)) return Lost("this libwebp does not match its headers");
    options.anim_params.loop_count = 0;  // for ever
    options.anim_params.bgcolor = 0xff000000;
    if (settings.quality >= 0) {
        config_.lossless = 0;
        config_.quality = static_cast<float>(settings.quality);
        options.allow_mixed = 0;
    } else {
        // Lossless, quick: flat colours compress well at a small effort.
        config_.lossless = 1;
        config_.quality = 25;
        config_.method = 1;
    }
    config_.thread_level = 1;
    if (!WebPValidateConfig(&config_)) return Lost("libwebp refuses the settings");
    encoder_ = WebPAnimEncoderNew(picture.width, picture.height, &options);
    if (!encoder_) return Lost("out of memory");
    return true;
}

bool WebpWriter::Add(const uint8_t* picture) {
    if (!encoder_) return false;
    WebPPicture frame;
    if (!WebPPictureInit(&frame)) return Lost("this libwebp does not match its headers");
    frame.use_argb = 1;
    frame.width = picture_.width;
    frame.height = picture_.height;
    // A view of the picture: the encoder copies what it keeps.
    frame.argb = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(picture));
    frame.argb_stride = picture_.width;
    const bool added = WebPAnimEncoderAdd(encoder_, &frame, Timestamp(frames_), &config_) != 0;
    if (!added) return Lost(std::string("the WebP encoder failed: ") + WebPAnimEncoderGetError(encoder_));
    ++frames_;
    return true;
}

bool WebpWriter::Close() {
    if (!encoder_) return false;
    // The last frame's end.
    if (!WebPAnimEncoderAdd(encoder_, nullptr, Timestamp(frames_), nullptr))
        return Lost(std::string("the WebP encoder failed: ") + WebPAnimEncoderGetError(encoder_));
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder_, &data)) {
        WebPDataClear(&data);
        return Lost(std::string("the WebP encoder failed: ") + WebPAnimEncoderGetError(encoder_));
    }
    WebPAnimEncoderDelete(encoder_);
    encoder_ = nullptr;
    std::string reason;
    const bool written = WriteWholeFile(settings_.path, data.bytes, data.size, reason);
    WebPDataClear(&data);
    if (!written) error_ = reason;
    return written;
}

void WebpWriter::Abandon() {
    if (encoder_) WebPAnimEncoderDelete(encoder_);
    encoder_ = nullptr;
}

}  // namespace

std::unique_ptr<ClipWriter> MakeWebpWriter() { return std::make_unique<WebpWriter>(); }

}  // namespace vx
