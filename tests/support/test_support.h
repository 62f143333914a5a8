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

// One scratch folder for the whole process, removed when it ends.
const std::string& ScratchFolder();

// veltrix-render ARGS (a shell's words) in assets/; $T names the scratch
// folder. The exit status, -1 if it did not exit.
int RunRender(const std::string& args);

// Under qemu-user a reader's child has no memory limit (qemu keeps
// RLIMIT_DATA to itself, for its own allocations), so a test of that
// limit cannot hold there: it skips. Nothing then stops a child that hoards
// but the machine itself.
#ifdef VELTRIX_UNDER_EMULATOR
constexpr bool kChildMemoryIsLimited = false;
#else
constexpr bool kChildMemoryIsLimited = true;
#endif
constexpr const char* kNoChildMemoryLimit = "qemu-user applies no memory limit to the child";

// FNV-1a 64-bit hash of bytes, as 16 hex digits (golden frame hashes).
std::string HashBytes(const void* data, size_t size);

}  // namespace vx::test
