#include "image/gif_reader.h"

namespace vx {
void LoadGif(const std::string&) {}
}  // namespace vx
