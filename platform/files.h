// Files, read only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

bool FileIsRegular(const std::string& name);                        // exists and is a normal file
std::string FileProblem(const std::string& name);  // why it is not a normal file ("no such file", ...); "" if it is
bool FileIsEmpty(const std::string& name);                          // a normal file of 0 bytes
bool FileReadAll(const std::string& name, std::vector<uint8_t>& bytes);  // whole file; false if it cannot be read

// A regular file's first `max_bytes` bytes at most: kLonger when there is
// more (one byte more is read to know it), so that no file, however large,
// is held whole. A FIFO or a device is kCannotRead, never waited on.
enum class FileRead { kWhole, kLonger, kCannotRead };
FileRead FileReadUpTo(const std::string& name, std::vector<uint8_t>& bytes, size_t max_bytes);

// The folders of the installed default files, searched in this order after
// the current directory: share/veltrix beside the executable's folder (a
// package unpacked anywhere), then the data folder the build was configured
// for, then assets/ beside the executable's folder (a build tree).
std::vector<std::string> InstalledDataFolders();
void SetDataFolders(const std::vector<std::string>& folders);  // replaces them (tests)
// NAME when it is a normal file; else the first data folder's NAME that is;
// else NAME, so that a report names the file as it was asked for.
std::string FindDataFile(const std::string& name);

}  // namespace vx
