/*
 * Adds the five stop and pause signals to the calling thread's blocked mask, removes them again,
 * and takes one of them synchronously with sigwaitinfo instead of through a handler.
 */
#include "capture/stop_signals.h"

#include <pthread.h>

#include <cerrno>

namespace lumra {

sigset_t blockStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

void unblockStopSignals(const sigset_t& set) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int waitForStopSignal(const sigset_t& set) {
    for (;;) {
        // An interrupted wait (EINTR) is tried again; any other failure returns -1.
        int signal = sigwaitinfo(&set, nullptr);
        if (signal > 0) return signal;
        if (errno != EINTR) return -1;
    }
}

}  // namespace lumra
