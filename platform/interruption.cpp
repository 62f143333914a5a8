/*
 * Keeps the first signal caught in a flag that the handler sets and the program asks for when it
 * suits it.
 */
#include "platform/interruption.h"

#include <signal.h>

#include <initializer_list>

namespace vx {
namespace {

// Of the type that a handler may write while the program reads it.
volatile sig_atomic_t caught = 0;

void Note(int sig) {
    if (caught == 0) caught = sig;
}

}  // namespace

void CatchInterruptions() {
    struct sigaction action {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: waits end early
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

int InterruptionSignal() { return caught; }

}  // namespace vx
