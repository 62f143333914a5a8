// Writing a file whole or not at all: the bytes go to a temporary file in
// the same folder, renamed over the file's name once every byte is on the
// disk. A failed or interrupted write leaves the old file as it was.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace vx {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // not committed: as Abandon

    // Opens `path` for writing ("-": standard output). A regular file, or a
    // name not yet taken, is written through a temporary file; anything
    // else (a terminal, /dev/full, a FIFO) cannot be renamed over and is
    // written directly. False, with error() set, on failure.
    bool Open(const std::string& path);

    std::FILE* stream() const { return file_; }

    // The name the bytes go to until Commit (the temporary file, or the
    // file itself when written directly), for a library that opens files by
    // name; empty for standard output.
    const std::string& written_name() const { return temporary_.empty() ? target_ : temporary_; }

    // Flushes, syncs and closes, every step checked, then renames the
    // temporary file over the name; with `replace` false only if the name
    // is still free (else error_number() is EEXIST). False, with error()
    // set and the temporary removed, if a byte was not written or a
    // signal asked to stop (CatchInterruptions).
    bool Commit(bool replace = true);

    // Closes and removes the temporary file; the old file stays.
    void Abandon();

    // Commit goes on after a caught interruption: for a file that says what
    // happened up to it, such as a session's recording.
    void KeepWhenInterrupted() { keep_when_interrupted_ = true; }

    // "cannot write PATH: reason".
    const std::string& error() const { return error_; }
    int error_number() const { return errno_; }

private:
    bool Fail(int error_number);

    std::string path_, target_;  // the name given, the file it stands for
    std::string temporary_;      // empty: written directly
    std::FILE* file_ = nullptr;
    bool standard_output_ = false;
    bool keep_when_interrupted_ = false;
    std::string error_;
    int errno_ = 0;
};

// The file whole from `write`, which returns false on a failure of its
// own; false with `error` set if any of it failed.
bool WriteWholeFile(const std::string& path, const std::function<bool(std::FILE*)>& write, std::string& error);
bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string& error);

}  // namespace vx
