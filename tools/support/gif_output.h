// Writing GIF files with giflib: single GIF87a pictures (maps and test
// fixtures) and looping GIF89a animations of 320 x 200 frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GifFileType;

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

// Writes the GIF87a file. False on failure.
bool WriteGif87a(const std::string& path, const GifPicture& picture);

// A looping animation of 320 x 200 frames with one colour table.
class AnimatedGifWriter {
public:
    AnimatedGifWriter() = default;
    AnimatedGifWriter(const AnimatedGifWriter&) = delete;
    AnimatedGifWriter& operator=(const AnimatedGifWriter&) = delete;
    ~AnimatedGifWriter();

    // delay in hundredths of a second per frame; loops 0 = for ever.
    bool Open(const std::string& path, const std::vector<uint8_t>& colours, int delay, int loops = 0);
    bool AddFrame(const uint8_t* frame);  // 64000 palette indices
    bool Close();                         // true if every write succeeded

private:
    GifFileType* gif_ = nullptr;
    int delay_ = 0;
    bool ok_ = false;
};

}  // namespace vx
