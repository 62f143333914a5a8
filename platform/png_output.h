// Writing a frame as a PNG: through the DAC as RGB, or as its palette
// indices with the DAC as the palette.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/frame_present.h"  // Dac6To8

namespace vx {

// Writes the frame of palette indices (scene.frame's size: 320 x 200 at
// detail 1), shown through the 768-byte 6-bit DAC, scaled by `scale` in
// both directions (nearest), whole or not at all (OutputFile). False on
// failure, with `error` saying why when given.
bool WriteFramePng(const std::string& path, const uint8_t* frame, const uint8_t* dac, int scale,
                   std::string* error = nullptr);

// The same into an open file, which stays open.
bool WriteFramePng(std::FILE* file, const uint8_t* frame, const uint8_t* dac, int scale);

// The frame letterboxed into a width x height RGB picture, as the window
// shows it (LetterboxFrame). False on failure.
bool WriteSizedFramePng(std::FILE* file, const uint8_t* frame, const uint8_t* dac, int width, int height);

// Writes the frame as an 8-bit indexed PNG: the palette indices as they are,
// each repeated `scale` times in both directions, and the DAC (to 8 bits) as
// its 256-entry palette; zlib `level` 0 to 9 (1: fast). Whole or not at all;
// false on failure, with `error` saying why when given.
bool WriteIndexedFramePng(const std::string& path, const uint8_t* frame, const uint8_t* dac, int scale, int level,
                          std::string* error = nullptr);

}  // namespace vx
