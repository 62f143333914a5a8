// Running a reader of other people's formats in a child process, so that
// whatever a file makes it do (crash, abort, loop, take all memory) ends
// in a refusal of the file, never of the viewer.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vx {

struct ChildLimits {
    int seconds = 60;                               // wall time
    unsigned long long memory = 2ull << 30;         // bytes beyond what the process holds, plus...
    unsigned long long memory_per_file_byte = 16;   // ... this much per byte of the file
};

// For tests and fuzzing.
void SetChildLimits(const ChildLimits& limits);
ChildLimits CurrentChildLimits();

// `work` in a forked child under the limits; its bytes come back through a
// pipe. A FileRejected in the child is rethrown here; any other end of the
// child is RejectFile(file, ...) saying how it ended.
std::vector<char> RunInChild(const std::function<std::vector<char>()>& work, const std::string& file,
                             unsigned long long file_bytes);

}  // namespace vx
