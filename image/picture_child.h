// A picture decoded in the sandbox's child, checked as it arrives (as many
// pixels as its size says).
#pragma once

#include <functional>
#include <string>

#include "image/picture_data.h"

namespace vx {

Picture RunPictureInChild(const std::function<Picture()>& work, const std::string& file,
                          unsigned long long file_bytes);

}  // namespace vx
