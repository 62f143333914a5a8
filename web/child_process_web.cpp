// The page's importer runs in a Web Worker, in an instance of its own of
// this module. There the reader's work is done here and its reply kept for
// the worker to post back; in the page's instance the reply the worker gave
// for the file is taken instead, or the worker's end, in the same words as
// the native child's. Both instances run the same code around this call.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/fatal_error.h"
#include "sandbox/child_process.h"
#include "web/worker_reply.h"

namespace vx {
namespace {

ChildLimits limits;
bool in_worker = false;
std::vector<char> kept;

// The reply as the native child writes it: a status byte, the length, the
// bytes (the result, a FileRejected's message, or how the reader ended).
std::vector<char> Framed(uint8_t status, const std::vector<char>& body) {
    std::vector<char> out(9);
    out[0] = static_cast<char>(status);
    const uint64_t n = body.size();
    std::memcpy(out.data() + 1, &n, 8);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<char> Text(const std::string& s) { return std::vector<char>(s.begin(), s.end()); }

}  // namespace

// The page's half: the reply JavaScript was given by the worker for this
// file (see index.html), framed as above, in memory it allocated.
EM_JS(char*, vx_worker_reply_for, (const char* file), {
    return Module.veltrix.takeReply(UTF8ToString(file));
});

void SetChildLimits(const ChildLimits& l) { limits = l; }
ChildLimits CurrentChildLimits() { return limits; }

namespace web {

void BeginWorkerImport() {
    in_worker = true;
    kept.clear();
}

const std::vector<char>& WorkerReply() { return kept; }

}  // namespace web

std::vector<char> RunInChild(const std::function<std::vector<char>()>& work, const std::string& file,
                             unsigned long long) {
    if (in_worker) {
        try {
            std::vector<char> result = work();
            kept = Framed(web::kReplyDone, result);
            return result;
        } catch (const FileRejected& e) {
            kept = Framed(web::kReplyRejected, Text(e.what()));
            throw;
        } catch (const std::bad_alloc&) {
            kept = Framed(web::kReplyEnded, Text("reading it needs more memory than allowed"));
            throw;
        } catch (...) {
            // As the native child, which an exception no one catches aborts.
            kept = Framed(web::kReplyEnded, Text("the importer crashed (Aborted)"));
            throw;
        }
    }
    char* raw = vx_worker_reply_for(file.c_str());
    if (!raw) RejectFile(file, "cannot start the importer (no reply from the page's worker)");
    uint64_t n = 0;
    std::memcpy(&n, raw + 1, 8);
    const uint8_t status = static_cast<uint8_t>(raw[0]);
    std::vector<char> body(raw + 9, raw + 9 + n);
    std::free(raw);
    if (status == web::kReplyRejected) throw FileRejected(std::string(body.begin(), body.end()));
    if (status == web::kReplyEnded) RejectFile(file, std::string(body.begin(), body.end()));
    return body;
}

}  // namespace vx
