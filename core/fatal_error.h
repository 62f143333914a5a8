// The two ways the program ends before the interactive loop: a numbered
// run-time error ("error N: reason" on standard error, exit 1), and a stop
// whose message the dialogue has already printed on the console.
#pragma once

#include <stdexcept>
#include <string>

namespace vx {

// Numbers follow the old run-time's.
enum ErrorNumber : int {
    kErrIllegalCall = 5,      // zero-length sub-block before the end code
    kErrOverflow = 6,         // a value that does not fit its type
    kErrOutOfMemory = 7,      // a file that needs more memory than there is
    kErrSubscript = 9,        // a table index or size out of range
    kErrPastEnd = 62,         // input past end of file
    kErrCannotOpen = 75,      // a file that cannot be opened
};

class RunError : public std::runtime_error {
public:
    RunError(int number, const std::string& reason)
        : std::runtime_error("error " + std::to_string(number) + ": " + reason), number_(number) {}
    int number() const { return number_; }
    // Set for a file named at a prompt: the viewer then says which other
    // formats its command line takes.
    bool name_other_formats = false;
private:
    int number_;
};

// A file the modern door cannot take: one line naming the file and the
// problem ("cube.xyz: not a mesh format Veltrix reads (...)"), exit 1.
class FileRejected : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void RejectFile(const std::string& file, const std::string& problem) {
    throw FileRejected(file + ": " + problem);
}

// The message is already on the console; the program ends with this status.
struct StartupStop {
    int status;
    bool name_other_formats = false;  // as RunError's
};

[[noreturn]] inline void RaiseError(int number, const std::string& reason) {
    throw RunError(number, reason);
}

}  // namespace vx
