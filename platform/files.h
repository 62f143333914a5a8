// Files, read only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

bool FileIsRegular(const std::string& name);                        // exists and is a normal file
std::string FileProblem(const std::string& name);  // why it is not a normal file ("no such file", ...); "" if it is
bool FileReadAll(const std::string& name, std::vector<uint8_t>& bytes);  // whole file; false if it cannot be read

}  // namespace vx
