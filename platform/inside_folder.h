// The files a model may name beside itself (a glTF's buffers, an OBJ's
// material file, textures): only regular files in the model's folder or
// below it. Absolute paths, ".." and symbolic links that lead out of it,
// devices, FIFOs and sockets are refused, and a FIFO is never waited on.
#pragma once

#include <string>

namespace vx {

// The real path of the folder that holds `model_file` ("" if it has none).
std::string ModelFolderOf(const std::string& model_file);

// An open descriptor (read only, close-on-exec) of `path` when it is a
// regular file inside `folder` (a real path, as ModelFolderOf gives) or
// below it; else -1 and `problem` says why, in words for a message
// ("is outside the model's folder", "is a FIFO, not a regular file", ...;
// "does not exist" for a file that is not there).
int OpenInsideFolder(const std::string& folder, const std::string& path, std::string& problem);

// The same for a file named as it is (the model itself, which may be a
// link to anywhere): a regular file or -1 with `problem`.
int OpenRegularFile(const std::string& path, std::string& problem);

}  // namespace vx
