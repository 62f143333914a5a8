// A decoded picture: 8-bit RGBA, rows top to bottom.
#pragma once

#include <cstdint>
#include <vector>

namespace vx {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // pixel (x, y) at 4 * (x + width * y)
};

}  // namespace vx
