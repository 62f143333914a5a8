// The GIF87a map reader with its own LZW decoder.
#pragma once

#include <string>

namespace vx {

// Fills map_image and map_palette from the file.
void LoadGif(const std::string& file_name);

}  // namespace vx
