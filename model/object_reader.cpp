#include "model/object_reader.h"

namespace vx {
void ScanObject(const std::string&) {}
void LoadObject(const std::string&, int16_t, int16_t) {}
ext ReadNumber(std::string_view) { return 0; }
}  // namespace vx
