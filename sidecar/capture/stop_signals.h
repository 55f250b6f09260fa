// SIGTERM, SIGINT and SIGHUP end a recording (SIGHUP: a closed terminal or a logout must not lose the
// meeting); SIGUSR1 pauses it and SIGUSR2 resumes it. They are blocked in every thread (the mask is set first
// thing in main, before any thread exists, and threads inherit it) and taken one at a time on the main
// thread, so none can end the process by its default action, nor run a handler on some platform thread, even
// in the first instant of the process.
#pragma once

#include <signal.h>

namespace lumra {

// Blocks the stop and pause signals in the calling thread; returns the set. Call before any thread is
// created.
sigset_t blockStopSignals();

// Undoes blockStopSignals, for the jobs that are no recording: these signals end them by their default
// action.
void unblockStopSignals(const sigset_t& set);

// Waits on the calling thread for one of the signals of `set`; returns its number.
int waitForStopSignal(const sigset_t& set);

}  // namespace lumra
