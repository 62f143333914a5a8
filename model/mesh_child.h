// A mesh read in the sandbox's child, checked as it arrives (every corner
// names a point that is there).
#pragma once

#include <functional>
#include <string>

#include "model/mesh_data.h"

namespace vx {

MeshData RunMeshInChild(const std::function<MeshData()>& work, const std::string& file, unsigned long long file_bytes);

}  // namespace vx
