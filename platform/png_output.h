// Writing a frame as a PNG through the DAC.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/frame_present.h"  // Dac6To8

namespace vx {

// Writes the 320 x 200 frame of palette indices, shown through the 768-byte
// 6-bit DAC, scaled by `scale` in both directions (nearest). False on failure.
bool WriteFramePng(const std::string& path, const uint8_t* frame, const uint8_t* dac, int scale);

// The same into an open file, which stays open.
bool WriteFramePng(std::FILE* file, const uint8_t* frame, const uint8_t* dac, int scale);

}  // namespace vx
