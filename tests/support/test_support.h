// Helpers shared by the test suites.
#pragma once

#include <string>

namespace vx::test {

// Path of a file in the source tree, e.g. SourcePath("assets/torus.plg").
std::string SourcePath(const std::string& relative);

// Writes text or bytes to a fresh temporary file and returns its path.
std::string WriteTempFile(const std::string& name, const std::string& contents);

// The whole file as bytes (empty if it cannot be read).
std::string ReadFile(const std::string& path);

// FNV-1a 64-bit hash of bytes, as 16 hex digits (golden frame hashes).
std::string HashBytes(const void* data, size_t size);

}  // namespace vx::test
