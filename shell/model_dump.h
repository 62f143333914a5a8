// The prepared model as text: points with their normals, triangles with
// theirs, in hexadecimal floats so that equal text means equal bits.
#pragma once

#include <string>

namespace vx {

std::string ModelDumpText();

}  // namespace vx
