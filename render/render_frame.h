// The frame renderer.
#pragma once

#include <cstdint>

namespace vx {

// Fills sin_table (0..450) with the sine of each whole degree.
void FillSineTable();

// Draws one frame of the object into frame_buffer in the given mode (1..8;
// others draw nothing). Angles must lie in 0..359.
void RenderFrame(int16_t angle_x, int16_t angle_y, int16_t angle_z, int16_t centre_x, int16_t centre_y,
                 int16_t mode);

// The frame buffer cleared to 0, then RenderFrame.
void RenderClearedFrame(int16_t angle_x, int16_t angle_y, int16_t angle_z, int16_t centre_x, int16_t centre_y,
                        int16_t mode);

// Texture coordinates from the model x and z of every point (keys 9 and 0).
void ComputeTextureCoordinates();

}  // namespace vx
