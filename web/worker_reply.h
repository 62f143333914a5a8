// The import worker's reply for one file, between the two module instances.
#pragma once

#include <cstdint>
#include <vector>

namespace vx::web {

// The first byte of a reply.
enum : uint8_t {
    kReplyDone = 0,      // the reader's result
    kReplyRejected = 1,  // a FileRejected's whole line
    kReplyEnded = 2,     // how the reader ended ("the importer crashed (...)")
};

// In the worker's instance: the next RunInChild does its work and keeps
// its reply here.
void BeginWorkerImport();
const std::vector<char>& WorkerReply();

}  // namespace vx::web
