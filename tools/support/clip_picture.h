// A clip's pictures: the indexed frame through the DAC, scaled by a whole
// number with nearest pixels and placed in the clip's picture, in the pixel
// layout its encoder takes. Done by the turntable's workers, so that the
// process that feeds the encoder only copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vx {

enum class ClipPixels {
    kYuv444,  // three planes Y, Cb, Cr: BT.709, limited range
    kGbr,     // three planes G, B, R (the order FFmpeg's gbrp keeps)
    kRgb,     // packed R, G, B
    kBgra,    // packed B, G, R, 255: libwebp's ARGB words on a little-endian machine
};

struct ClipPicture {
    int width = 0, height = 0;  // the clip's picture
    int scale = 1;              // each frame pixel becomes scale x scale
    int left = 0, top = 0;      // where the scaled frame goes; black around it
    ClipPixels pixels = ClipPixels::kYuv444;
};

// The largest --size of a video: 8K, and any shape of as many pixels.
constexpr int kMaxClipSide = 8192;
constexpr long kMaxClipPixels = 8192L * 4320;

// Bytes of one picture.
size_t ClipPictureBytes(const ClipPicture& picture);

// The picture for frames of frame_w x frame_h: scaled by `scale` when
// width is 0, else the largest whole scale that fits width x height,
// centred. Empty reason on success; else why (the frame does not fit, or
// the size is too large).
std::string PlanClipPicture(int frame_w, int frame_h, int scale, int width, int height, ClipPixels pixels,
                            ClipPicture& out);

// The three bytes (or four) of one colour: 8-bit R, G, B in the picture's
// layout, in the order its planes or packed bytes hold them.
void ClipColour(ClipPixels pixels, uint8_t r, uint8_t g, uint8_t b, uint8_t out[4]);

// Writes the frame (frame_w x frame_h palette indices) shown through the
// 6-bit DAC into `out` (ClipPictureBytes of room).
void ConvertClipPicture(const uint8_t* frame, int frame_w, int frame_h, const uint8_t* dac,
                        const ClipPicture& picture, uint8_t* out);

}  // namespace vx
