// The frame as the screen shows it: palette indices through the DAC into
// 32-bit pixels, for a window.
#pragma once

#include <cstdint>

namespace vx {

// A 6-bit DAC component as 8 bits (0..63 -> 0..255).
inline uint8_t Dac6To8(uint8_t c) { return static_cast<uint8_t>(((c & 63) << 2) | ((c & 63) >> 4)); }

// The 256 DAC entries as 0xFFRRGGBB colours.
void DacColours(const uint8_t* dac, uint32_t colours[256]);

// Writes the pixels of `frame` (palette indices, row after row; scene.frame's
// size, 64000 at detail 1) as
// ARGB8888 values (0xFFRRGGBB: alpha in the top byte, blue in the lowest;
// SDL_PIXELFORMAT_ARGB8888) to pixels[0..63999], rows 1280 bytes apart.
// Each 6-bit DAC component c (dac: 768 bytes, entry 0 first, red, green,
// blue) becomes the 8-bit (c << 2) | (c >> 4), so 63 gives 255.
void ExpandFrame(const uint8_t* frame, const uint8_t* dac, uint32_t* pixels);

// Where the picture goes in an output of out_w x out_h: the largest 4:3
// rectangle, centred (the shape a VGA monitor gave 320 x 200).
struct PictureArea {
    int x, y, w, h;
};
PictureArea LetterboxedPicture(int out_w, int out_h);

// The frame through the DAC into out_w x out_h pixels (rows out_w apart):
// the letterboxed picture, black around it.
void LetterboxFrame(const uint8_t* frame, const uint8_t* dac, uint32_t* out, int out_w, int out_h);

// The frame (scene.frame's size, W x H) scaled to a width x height picture
// (nearest source pixel: column x * W / width, row y * H / height) through
// colours, into
// out[y * pitch + x] (pitch in pixels).
void ScaleFrame(const uint8_t* frame, const uint32_t colours[256], uint32_t* out, int pitch, int width, int height);

}  // namespace vx
