// `lumra-capture --watch`: prints the sound server's picture and its changes as JSON lines on standard output
// until a stop signal or the death of its parent.
#pragma once

#include <signal.h>

namespace lumra {

// `signals`: the stop (and pause) signals, already blocked. The exit status.
int runWatch(const sigset_t& signals);

}  // namespace lumra
