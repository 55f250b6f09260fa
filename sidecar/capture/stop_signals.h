// SIGTERM and SIGINT end a recording. They are blocked in every thread (the mask is set before any thread
// exists, and threads inherit it) and taken one at a time on the main thread, so neither can end the process
// by its default action nor run a handler on some platform thread.
#pragma once

#include <signal.h>

namespace lumra {

// Blocks SIGTERM and SIGINT in the calling thread; returns the set. Call before any thread is created.
sigset_t blockStopSignals();

// Waits on the calling thread for one of the signals of `set`; returns its number.
int waitForStopSignal(const sigset_t& set);

}  // namespace lumra
