// Pictures of other formats: the format is told by the signature (TGA, which
// has none, by its extension), the size is checked from the header before
// anything is decoded, and every problem becomes one line naming the file.
#include "image/picture_import.h"

#include <stb_image.h>
#include <webp/decode.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/fatal_error.h"
#include "image/picture_child.h"
#include "image/picture_damage.h"
#include "platform/files.h"

namespace vx {

const char kPictureFormats[] = "GIF87a, GIF89a, PNG, JPEG, BMP, TGA, WebP";

namespace {

constexpr size_t kMaxFileBytes = size_t{256} << 20;
constexpr int kMaxSide = 16384;
constexpr long long kMaxPixels = 64LL << 20;
constexpr size_t kSignatureBytes = 12;  // RIFF....WEBP is the longest

enum class Kind { kNone, kGif87a, kGif89a, kPng, kJpeg, kBmp, kTga, kWebp };

bool StartsWith(const uint8_t* data, size_t size, size_t at, const char* text) {
    const size_t n = std::strlen(text);
    return size >= at + n && std::memcmp(data + at, text, n) == 0;
}

bool HasTgaExtension(const std::string& file) {
    if (file.size() < 4) return false;
    std::string ext = file.substr(file.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".tga";
}

// Only the first kSignatureBytes bytes are looked at, so that detecting a
// file needs no more of it.
Kind KindOf(const uint8_t* data, size_t size, const std::string& file) {
    if (StartsWith(data, size, 0, "GIF87a")) return Kind::kGif87a;
    if (StartsWith(data, size, 0, "GIF89a")) return Kind::kGif89a;
    if (StartsWith(data, size, 0, "\x89PNG\r\n\x1a\n")) return Kind::kPng;
    if (StartsWith(data, size, 0, "\xFF\xD8\xFF")) return Kind::kJpeg;
    if (StartsWith(data, size, 0, "BM")) return Kind::kBmp;
    if (StartsWith(data, size, 0, "RIFF") && StartsWith(data, size, 8, "WEBP")) return Kind::kWebp;
    if (HasTgaExtension(file)) return Kind::kTga;
    return Kind::kNone;
}

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::kGif87a: return "GIF87a";
        case Kind::kGif89a: return "GIF89a";
        case Kind::kPng: return "PNG";
        case Kind::kJpeg: return "JPEG";
        case Kind::kBmp: return "BMP";
        case Kind::kTga: return "TGA";
        case Kind::kWebp: return "WebP";
        case Kind::kNone: break;
    }
    return "unknown";
}

[[noreturn]] void Damaged(const std::string& file, Kind kind, std::string reason) {
    // What stb says when no decoder takes the header; the signature was
    // already right, so the header is what is wrong.
    if (reason == "unknown image type") reason = "a damaged or cut header";
    // The decoder's allocation failed: the memory limit, not the file's damage.
    if (reason == "outofmem" || reason == "out of memory") RejectFile(file, "reading it needs more memory than allowed");
    RejectFile(file, std::string("a damaged or truncated ") + KindName(kind) + " picture (" + reason + ")");
}

void CheckSize(const std::string& file, Kind kind, long long width, long long height) {
    if (width <= 0 || height <= 0) Damaged(file, kind, "no pixels");
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width > kMaxSide || height > kMaxSide)
        RejectFile(file, size + ", more than " + std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide));
    if (width * height > kMaxPixels) RejectFile(file, size + ", more than 64 megapixels");
}

// stb tries its other decoders (PSD, PNM, HDR, ...) before TGA; a header
// that TGA allows (colour map type 0 or 1, a known image type) keeps a
// .tga file from being read as one of those.
bool PlausibleTgaHeader(const uint8_t* data, size_t size) {
    if (size < 18) return false;
    const uint8_t map_type = data[1], image_type = data[2];
    const bool known_type = image_type == 1 || image_type == 2 || image_type == 3 || image_type == 9 ||
                            image_type == 10 || image_type == 11;
    return map_type <= 1 && known_type;
}

// Some of stb's allocations fail without a reason of their own, which then
// leaves the last one any decoder gave ("no SOI" for a PNG); when what the
// decoder needed cannot be had now, the memory limit was the reason.
bool ShortOfMemory(long long width, long long height, size_t size) {
    void* volatile probe = std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 8 + size);
    const bool short_of_memory = probe == nullptr;
    std::free(probe);
    return short_of_memory;
}

const char* WebpReason(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "a feature libwebp does not support";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
        default: return "bitstream error";
    }
}

Picture DecodeWebp(const uint8_t* data, size_t size, const std::string& file) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data, size, &features);
    if (status != VP8_STATUS_OK) Damaged(file, Kind::kWebp, WebpReason(status));
    // Frames of an animation need libwebp's demuxer, which is not linked.
    if (features.has_animation) RejectFile(file, "an animated WebP picture; Veltrix reads still WebP pictures");
    CheckSize(file, Kind::kWebp, features.width, features.height);
    int width = 0, height = 0;
    std::unique_ptr<uint8_t, void (*)(void*)> pixels(WebPDecodeRGBA(data, size, &width, &height), WebPFree);
    if (!pixels) {
        if (ShortOfMemory(features.width, features.height, size))
            RejectFile(file, "reading it needs more memory than allowed");
        Damaged(file, Kind::kWebp, "libwebp cannot decode it");
    }
    CheckSize(file, Kind::kWebp, width, height);
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.assign(pixels.get(), pixels.get() + 4 * static_cast<size_t>(width) * height);
    return picture;
}

std::string StbReason() {
    const char* reason = stbi_failure_reason();
    return reason ? reason : "stb gives no reason";
}

// stb's PNG header check refuses a picture of over 2^30 bytes as "too
// large" before it gives the size, so the size comes from IHDR itself.
void CheckPngHeaderSize(const uint8_t* data, size_t size, const std::string& file) {
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return;  // stb names the damage
    const auto be32 = [data](size_t at) {
        return static_cast<long long>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
    };
    CheckSize(file, Kind::kPng, be32(16), be32(20));
}

// libjpeg-turbo's limit too: a real progressive picture has about ten
// scans, and each is a pass over the whole picture.
constexpr int kMaxJpegScans = 500;

// stb fills what is missing of a cut picture and checks no PNG checksum:
// the structure is checked first, so that a cut or damaged file is refused.
void CheckWhole(const uint8_t* data, size_t size, const std::string& file, Kind kind) {
    std::string damage;
    switch (kind) {
        case Kind::kPng: damage = PngDamage(data, size); break;
        case Kind::kBmp: damage = BmpDamage(data, size); break;
        case Kind::kTga: damage = TgaDamage(data, size); break;
        case Kind::kGif87a:
        case Kind::kGif89a: damage = GifDamage(data, size); break;
        default: break;
    }
    if (!damage.empty()) RejectFile(file, std::string("the ") + KindName(kind) + " picture is " + damage);
}

Picture DecodeWithStb(const uint8_t* data, size_t size, const std::string& file, Kind kind) {
    const int length = static_cast<int>(size);  // within the file cap
    CheckWhole(data, size, file, kind);
    if (kind == Kind::kPng) CheckPngHeaderSize(data, size, file);
    int width = 0, height = 0, channels = 0;
    if (kind == Kind::kJpeg) {
        // stb's header check tries every format in turn and keeps the last
        // one's reason; the markers say what is wrong with a JPEG.
        const JpegLayout layout = ScanJpeg(data, size);
        if (!layout.damage.empty()) RejectFile(file, "the JPEG picture is " + layout.damage);
        if (layout.scans > kMaxJpegScans)
            RejectFile(file, "a JPEG picture of " + std::to_string(layout.scans) + " scans, more than " +
                                 std::to_string(kMaxJpegScans));
        if (layout.width == 0 && layout.height == 0) Damaged(file, kind, "no frame header");
        width = layout.width;
        height = layout.height;
    } else if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
        Damaged(file, kind, StbReason());
    }
    CheckSize(file, kind, width, height);
    // A GIF gives its first frame.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(data, length, &width, &height, &channels, 4), stbi_image_free);
    if (!pixels) {
        if (ShortOfMemory(width, height, size)) RejectFile(file, "reading it needs more memory than allowed");
        Damaged(file, kind, StbReason());
    }
    CheckSize(file, kind, width, height);
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.assign(pixels.get(), pixels.get() + 4 * static_cast<size_t>(width) * height);
    return picture;
}

// The whole file; a file that grows while it is read stops one chunk past
// the cap, enough to know it is over.
std::vector<uint8_t> ReadCapped(const std::string& file) {
    if (const std::string problem = FileProblem(file); !problem.empty())
        RejectFile(file, "cannot be read (" + problem + ")");
    std::error_code error;
    if (std::filesystem::file_size(file, error) > kMaxFileBytes && !error)
        RejectFile(file, "the file is larger than 256 MiB");
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
    if (!in) RejectFile(file, std::string("cannot be read (") + std::strerror(errno) + ")");
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while (bytes.size() <= kMaxFileBytes && (n = std::fread(chunk, 1, sizeof chunk, in.get())) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    if (std::ferror(in.get())) RejectFile(file, std::string("cannot be read (") + std::strerror(errno) + ")");
    return bytes;
}

}  // namespace

PictureFormat DetectPictureFormat(const std::string& file) {
    if (!FileIsRegular(file)) return PictureFormat::kUnknown;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
    if (!in) return PictureFormat::kUnknown;
    uint8_t head[kSignatureBytes];
    const size_t n = std::fread(head, 1, sizeof head, in.get());
    if (std::ferror(in.get())) return PictureFormat::kUnknown;
    switch (KindOf(head, n, file)) {
        case Kind::kGif87a: return PictureFormat::kGif87a;
        case Kind::kNone: return PictureFormat::kUnknown;
        default: return PictureFormat::kImported;
    }
}

Picture ImportPictureBytes(const uint8_t* data, size_t size, const std::string& file) {
    if (size == 0 || !data) RejectFile(file, "the file is empty");
    if (size > kMaxFileBytes) RejectFile(file, "the file is larger than 256 MiB");
    const Kind kind = KindOf(data, size, file);
    if (kind == Kind::kNone)
        RejectFile(file, std::string("not a picture format Veltrix reads (") + kPictureFormats + ")");
    if (kind == Kind::kTga && !PlausibleTgaHeader(data, size)) Damaged(file, kind, "not a TGA header");
    // The decoders read other people's files: in a child, as the mesh importer.
    return RunPictureInChild(
        [&] { return kind == Kind::kWebp ? DecodeWebp(data, size, file) : DecodeWithStb(data, size, file, kind); },
        file, size);
}

Picture ImportPicture(const std::string& file) {
    const std::vector<uint8_t> bytes = ReadCapped(file);
    return ImportPictureBytes(bytes.data(), bytes.size(), file);
}

}  // namespace vx
