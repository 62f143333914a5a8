#include "display/palettes.h"

namespace vx {

void SetPalette(int16_t) {}  // placeholder

}  // namespace vx
