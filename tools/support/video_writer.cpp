// MP4 (H.264 with libx264) and WebM (VP9 with libvpx, or AV1 with libaom) through libavcodec
// and libavformat. The muxer writes by name to the output's temporary
// file, so that MP4's index can be moved to the front (faststart) before
// the file is renamed into place.
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "platform/atomic_file.h"
#include "tools/support/clip_output.h"

namespace vx {
namespace {

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

class VideoWriter final : public ClipWriter {
public:
    ~VideoWriter() override { Abandon(); }
    bool Open(const ClipSettings& settings, const ClipPicture& picture) override;
    bool Add(const uint8_t* picture) override;
    bool Close() override;
    void Abandon() override;

private:
    bool Send(const AVFrame* frame);  // and writes what the encoder gives back
    bool Lost(const std::string& reason) { return Fail(settings_.path, reason); }
    void Free();

    ClipSettings settings_;
    ClipPicture picture_;
    OutputFile out_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int64_t next_pts_ = 0;
};

bool VideoWriter::Open(const ClipSettings& settings, const ClipPicture& picture) {
    Abandon();
    error_.clear();
    settings_ = settings;
    picture_ = picture;
    next_pts_ = 0;
    // The libraries' own chatter (x264's banner, warnings) is not ours to
    // print: every failure is one line from here.
    av_log_set_level(AV_LOG_QUIET);
    const bool mp4 = settings.kind == ClipKind::kMp4;
    const ClipPixels pixels = ClipPixelsOf(settings);
    const bool av1 = settings.codec == ClipCodec::kAv1;
    const char* encoder = mp4 ? (settings.lossless ? "libx264rgb" : "libx264") : av1 ? "libaom-av1" : "libvpx-vp9";
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    if (!codec) return Lost(std::string("this FFmpeg has no ") + encoder + " encoder");
    if (!out_.Open(settings.path)) {
        error_ = out_.error();
        return false;
    }
    if (out_.written_name().empty()) return Lost("a video needs a file, not standard output");
    int e = avformat_alloc_output_context2(&format_, nullptr, mp4 ? "mp4" : "webm", nullptr);
    if (e < 0 || !format_) return Lost("no " + std::string(mp4 ? "MP4" : "WebM") + " muxer: " + AvError(e));
    stream_ = avformat_new_stream(format_, nullptr);
    codec_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!stream_ || !codec_ || !frame_ || !packet_) return Lost("out of memory");

    codec_->width = picture.width;
    codec_->height = picture.height;
    codec_->time_base = AVRational{1, settings.fps};
    codec_->framerate = AVRational{settings.fps, 1};
    codec_->sample_aspect_ratio = AVRational{1, 1};
    codec_->thread_count = 0;  // the codec's own threads, one per core
    // A key frame every few seconds: a clip can be cut and sought.
    codec_->gop_size = 5 * settings.fps;
    if (pixels == ClipPixels::kYuv444) {
        codec_->pix_fmt = AV_PIX_FMT_YUV444P;
        codec_->color_range = AVCOL_RANGE_MPEG;
        codec_->colorspace = AVCOL_SPC_BT709;
    } else {
        codec_->pix_fmt = pixels == ClipPixels::kRgb ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_GBRP;
        codec_->color_range = AVCOL_RANGE_JPEG;
        codec_->colorspace = AVCOL_SPC_RGB;
    }
    codec_->color_primaries = AVCOL_PRI_BT709;
    codec_->color_trc = AVCOL_TRC_BT709;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* options = nullptr;
    if (mp4) {
        // superfast at crf 28: the size and quality of veryfast at crf 23
        // (3,000 frames at scale 4 in 3 MB, 42 dB), a fifth quicker.
        av_dict_set(&options, "preset", "superfast", 0);
        if (settings.lossless)
            av_dict_set(&options, "qp", "0", 0);
        else
            av_dict_set_int(&options, "crf", settings.crf >= 0 ? settings.crf : kDefaultMp4Crf, 0);
    } else if (av1) {
        codec_->bit_rate = 0;  // constant quality
        // Real-time use at its fastest: still smaller than VP9, and quicker.
        av_dict_set(&options, "usage", "realtime", 0);
        av_dict_set(&options, "cpu-used", "8", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        av_dict_set(&options, "tiles", "2x2", 0);
        if (settings.lossless)
            av_dict_set(&options, "aom-params", "lossless=1", 0);
        else
            av_dict_set_int(&options, "crf", settings.crf >= 0 ? settings.crf : kDefaultAv1Crf, 0);
    } else {
        codec_->bit_rate = 0;  // constant quality
        // The quickest of libvpx's good-quality speeds: real time would be
        // three times as fast and twice the size.
        av_dict_set(&options, "deadline", "good", 0);
        av_dict_set(&options, "cpu-used", "5", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        av_dict_set(&options, "tile-columns", "2", 0);
        if (settings.lossless)
            av_dict_set(&options, "lossless", "1", 0);
        else
            av_dict_set_int(&options, "crf", settings.crf >= 0 ? settings.crf : kDefaultVp9Crf, 0);
    }
    e = avcodec_open2(codec_, codec, &options);
    av_dict_free(&options);
    if (e < 0) return Lost(std::string("the ") + encoder + " encoder refuses the clip: " + AvError(e));
    e = avcodec_parameters_from_context(stream_->codecpar, codec_);
    if (e < 0) return Lost(AvError(e));
    stream_->time_base = codec_->time_base;
    stream_->avg_frame_rate = codec_->framerate;

    // "file:": a name with a colon in it is a file, not a protocol.
    const std::string url = "file:" + out_.written_name();
    e = avio_open2(&format_->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
    if (e < 0) return Lost(AvError(e));
    // faststart reads the file back by this name.
    av_freep(&format_->url);
    format_->url = av_strdup(url.c_str());
    if (!format_->url) return Lost("out of memory");
    AVDictionary* mux = nullptr;
    if (mp4) av_dict_set(&mux, "movflags", "+faststart", 0);
    e = avformat_write_header(format_, &mux);
    av_dict_free(&mux);
    if (e < 0) return Lost(AvError(e));

    frame_->format = codec_->pix_fmt;
    frame_->width = picture.width;
    frame_->height = picture.height;
    e = av_frame_get_buffer(frame_, 0);
    if (e < 0) return Lost(AvError(e));
    return true;
}

bool VideoWriter::Add(const uint8_t* picture) {
    if (!codec_) return false;
    int e = av_frame_make_writable(frame_);
    if (e < 0) return Lost(AvError(e));
    const int w = picture_.width, h = picture_.height;
    const size_t plane = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (picture_.pixels == ClipPixels::kRgb) {
        av_image_copy_plane(frame_->data[0], frame_->linesize[0], picture, 3 * w, 3 * w, h);
    } else {
        for (int p = 0; p < 3; ++p)
            av_image_copy_plane(frame_->data[p], frame_->linesize[p], picture + plane * static_cast<size_t>(p), w, w, h);
    }
    frame_->pts = next_pts_++;
    return Send(frame_);
}

bool VideoWriter::Send(const AVFrame* frame) {
    int e = avcodec_send_frame(codec_, frame);
    if (e < 0) return Lost("the encoder failed: " + AvError(e));
    for (;;) {
        e = avcodec_receive_packet(codec_, packet_);
        if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) break;
        if (e < 0) return Lost("the encoder failed: " + AvError(e));
        av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        e = av_interleaved_write_frame(format_, packet_);
        if (e < 0 || format_->pb->error < 0) return Lost(AvError(e < 0 ? e : format_->pb->error));
    }
    return true;
}

bool VideoWriter::Close() {
    if (!codec_) return false;
    if (!Send(nullptr)) return false;
    int e = av_write_trailer(format_);
    if (e < 0) return Lost(AvError(e));
    e = avio_closep(&format_->pb);
    if (e < 0) return Lost(AvError(e));
    Free();
    if (!out_.Commit()) {
        error_ = out_.error();
        return false;
    }
    return true;
}

void VideoWriter::Free() {
    if (format_ && format_->pb) avio_closep(&format_->pb);
    avformat_free_context(format_);
    format_ = nullptr;
    stream_ = nullptr;
    avcodec_free_context(&codec_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
}

void VideoWriter::Abandon() {
    Free();
    out_.Abandon();
}

}  // namespace

std::unique_ptr<ClipWriter> MakeVideoWriter() { return std::make_unique<VideoWriter>(); }

}  // namespace vx
