// Running a reader of other people's formats in a child process, so that
// whatever a file makes it do (crash, abort, loop, take all memory) ends
// in a refusal of the file, never of the viewer.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vx {

struct ChildLimits {
    int seconds = 60;  // wall time
    // Bytes beyond what the process holds, whatever the file's size: a
    // 2,000,000-triangle binary STL peaks at 425 MB resident and an OBJ at
    // 586 MB, and both import within 768 MiB.
    unsigned long long memory = 1ull << 30;
};

// For tests and fuzzing.
void SetChildLimits(const ChildLimits& limits);
ChildLimits CurrentChildLimits();

// `work` in a forked child under the limits; its bytes come back through a
// pipe (`file_bytes` is the file's size, which the limits do not grow with). A FileRejected in the child is rethrown here; any other end of the
// child is RejectFile(file, ...) saying how it ended.
std::vector<char> RunInChild(const std::function<std::vector<char>()>& work, const std::string& file,
                             unsigned long long file_bytes);

}  // namespace vx
