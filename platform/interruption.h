// Ctrl-C and kill as requests to stop: a tool that catches them finishes
// what it can leave whole, removes what it cannot, and ends with status
// 128 + the signal.
#pragma once

namespace vx {

// SIGINT, SIGTERM and SIGHUP are noted from now on, not fatal; a blocking
// call they arrive in returns (EINTR).
void CatchInterruptions();

// The first of those signals that came, 0 if none.
int InterruptionSignal();

}  // namespace vx
