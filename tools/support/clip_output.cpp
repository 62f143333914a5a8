/*
 * Settles what a clip is before anything is encoded: its kind from the path, its codec from a
 * name, and whether the settings agree. The kind set by ClipKindOf steers the rest, since
 * CheckClipSettings, ClipPixelsOf and MakeClipWriter all branch on it. Bad input comes back as
 * text or false, not as an exception thrown here.
 */
#include "tools/support/clip_output.h"

#include <algorithm>
#include <cctype>

namespace vx {

bool ClipKindOf(const std::string& path, ClipKind& kind, std::string& reason) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a directory, so "out.d/clip" has no extension.
    std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : path.substr(dot);
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".mp4" || ext == ".m4v") kind = ClipKind::kMp4;
    else if (ext == ".webm") kind = ClipKind::kWebm;
    else if (ext == ".webp") kind = ClipKind::kWebp;
    else {
        reason = "cannot write " + path + ": " + (ext.empty() ? "no extension" : "unknown extension " + ext) +
                 " (a video is .mp4, .webm or .webp)";
        return false;
    }
    return true;
}

bool ClipCodecOf(const std::string& name, ClipCodec& codec) {
    if (name == "vp9") codec = ClipCodec::kVp9;
    else if (name == "av1") codec = ClipCodec::kAv1;
    else return false;
    return true;
}

std::string CheckClipSettings(const ClipSettings& s) {
    if (s.fps < 1 || s.fps > kMaxClipFps) return "--fps is 1 to " + std::to_string(kMaxClipFps);
    if (s.codec != ClipCodec::kDefault && s.kind != ClipKind::kWebm) return "--codec is for .webm (vp9 or av1)";
    if (s.kind == ClipKind::kWebp) {
        // Negative means not given, so crf 0 and quality 0 both count as given.
        if (s.crf >= 0) return "--crf is for .mp4 and .webm; a .webp takes --quality";
        if (s.lossless && s.quality >= 0) return "--lossless and --quality do not go together";
        return "";
    }
    if (s.quality >= 0) return "--quality is for .webp; .mp4 and .webm take --crf";
    if (s.lossless && s.crf >= 0) return "--lossless and --crf do not go together";
    const int most = s.kind == ClipKind::kMp4 ? 51 : 63;
    if (s.crf > most) return std::string("--crf is 0 to ") + std::to_string(most) + " for " + (s.kind == ClipKind::kMp4 ? ".mp4" : ".webm");
    return "";
}

ClipPixels ClipPixelsOf(const ClipSettings& s) {
    if (s.kind == ClipKind::kWebp) return ClipPixels::kBgra;
    if (!s.lossless) return ClipPixels::kYuv444;
    // libx264rgb takes packed RGB; VP9 planar.
    return s.kind == ClipKind::kMp4 ? ClipPixels::kRgb : ClipPixels::kGbr;
}

bool ClipWriter::Fail(const std::string& path, const std::string& reason) {
    // The first reason is kept: later failures leave error_ alone. Abandon runs on each call, so
    // an implementation must bear being abandoned more than once.
    if (error_.empty()) error_ = "cannot write " + path + ": " + reason;
    Abandon();
    return false;
}

std::unique_ptr<ClipWriter> MakeClipWriter(ClipKind kind) {
    return kind == ClipKind::kWebp ? MakeWebpWriter() : MakeVideoWriter();
}

}  // namespace vx
