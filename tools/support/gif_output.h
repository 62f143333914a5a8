// Writing GIF files: single GIF87a pictures (maps and test fixtures) with
// giflib, and looping GIF89a animations of 320 x 200 frames with an LZW
// encoder of our own, whose frames can be compressed apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/atomic_file.h"

namespace vx {

// One picture. Colour tables are 8-bit RGB triples, 1 to 256 entries; a
// table that is not a power of two long is padded with black.
struct GifPicture {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    int screen_width = 0;   // 0: left + width
    int screen_height = 0;  // 0: top + height
    bool interlace = false;
    std::vector<uint8_t> colours;        // global table; empty: none
    std::vector<uint8_t> local_colours;  // local table; empty: none
    std::vector<uint8_t> pixels;         // width x height, rows top to bottom
};

// The GIF87a file as bytes. False if giflib refuses the picture.
bool EncodeGif87a(const GifPicture& picture, std::vector<uint8_t>& out);

// Writes the GIF87a file, whole or not at all. False on failure, with
// `error` saying why when given.
bool WriteGif87a(const std::string& path, const GifPicture& picture, std::string* error = nullptr);

// The animation frames' size.
constexpr int kGifFrameWidth = 320, kGifFrameHeight = 200;
constexpr size_t kGifFramePixels = static_cast<size_t>(kGifFrameWidth) * kGifFrameHeight;

// The most bytes one encoded frame takes: at worst a 12-bit code for every
// pixel, a clear code each time the table's 4095 - 258 codes are used up,
// sub-block lengths and the frame's own blocks.
constexpr size_t GifLzwMaxBytes(size_t pixels) { return ((pixels + pixels / (4095 - 258) + 4) * 12 + 7) / 8; }
constexpr size_t GifMaxFrameBytes(size_t pixels) {
    return 8 + 10 + 1 + GifLzwMaxBytes(pixels) + (GifLzwMaxBytes(pixels) + 254) / 255 + 1;
}
constexpr size_t kGifLzwMaxBytes = GifLzwMaxBytes(kGifFramePixels);
constexpr size_t kMaxGifFrameBytes = GifMaxFrameBytes(kGifFramePixels);
// The same for the current frame (scene.frame, 320 x 200 at detail 1)
// scaled by `scale` in both directions.
size_t GifMaxFrameBytes(int scale);

// One frame of an animation as the file holds it: its graphic control block
// (the delay), its image descriptor (no local colour table) and its LZW
// data. Each frame is independent of the others, so frames may be encoded
// anywhere and written in order. An encoder is reused from frame to frame.
class GifFrameEncoder {
public:
    // Frames of the current frame's size (scene.frame: 320 x 200 at detail
    // 1), written `scale` times as wide and high.
    explicit GifFrameEncoder(int scale = 1);
    // Writes the frame of palette indices, delay in hundredths of a
    // second, to `out` (room for GifMaxFrameBytes(scale)). The bytes written.
    size_t Encode(const uint8_t* frame, int delay, uint8_t* out);

private:
    size_t Compress(const uint8_t* pixels, size_t count);
    struct Free {
        void operator()(void* p) const;
    };
    // (pixel << 12 | code) -> the code of that string, 0: none yet. From
    // calloc: pages that a turntable's frames never touch are never mapped.
    std::unique_ptr<uint16_t[], Free> child_;
    std::vector<uint32_t> key_;    // code -> its index in child_, to clear only what was set
    // The codes of the runs v^2, v^3, ... of each colour v the table holds
    // ((v << 12) + length - 2), and how many there are.
    std::unique_ptr<uint16_t[]> run_codes_;
    uint16_t run_length_[256] = {};
    std::unique_ptr<uint8_t[]> lzw_;  // the code stream before it is cut into sub-blocks
    int scale_ = 1;
    int width_ = kGifFrameWidth, height_ = kGifFrameHeight;
    std::vector<uint8_t> scaled_;  // the frame at its scale, when that is not 1
};

// A looping animation of 320 x 200 frames with one colour table, written as
// the frames come to a temporary file that becomes the file at Close.
class AnimatedGifWriter {
public:
    AnimatedGifWriter() = default;
    AnimatedGifWriter(const AnimatedGifWriter&) = delete;
    AnimatedGifWriter& operator=(const AnimatedGifWriter&) = delete;
    ~AnimatedGifWriter();  // not closed: as Abandon

    bool Create(const std::string& path);  // the file, empty
    // The head: colours (8-bit RGB, padded to 256 entries with black) and
    // loops (0 = for ever).
    // scale: the frames' (GifFrameEncoder's), for the screen's size.
    bool WriteHead(const std::vector<uint8_t>& colours, int loops = 0, int scale = 1);
    // Create and WriteHead in one; `delay` is the one AddFrame uses.
    bool Open(const std::string& path, const std::vector<uint8_t>& colours, int delay, int loops = 0, int scale = 1);
    bool AddFrame(const uint8_t* frame);                      // 64000 palette indices
    bool AddEncodedFrame(const uint8_t* bytes, size_t size);  // GifFrameEncoder's output
    // The same with a colour table of its own (768 bytes, 8-bit RGB), for a
    // frame whose colours are not the head's.
    bool AddEncodedFrame(const uint8_t* bytes, size_t size, const uint8_t* colours);
    // The trailer, and the file in place of any old one; true if every
    // write succeeded.
    bool Close();
    void Abandon();  // the old file, if any, stays as it was
    // "cannot write PATH: reason" after a failure.
    std::string error() const;

private:
    bool Write(const uint8_t* bytes, size_t size);
    OutputFile out_;
    std::FILE* file_ = nullptr;  // out_'s
    std::string path_;
    int write_errno_ = 0;  // of the first write that failed
    std::unique_ptr<GifFrameEncoder> encoder_;  // made on the first AddFrame
    std::vector<uint8_t> buffer_;
    std::vector<char> file_buffer_;  // stdio's, until the file is closed
    int delay_ = 0;
    int scale_ = 1;
    bool ok_ = false;
};

}  // namespace vx
