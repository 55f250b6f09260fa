// Entry points of the modes that talk to the sound server. main() dispatches to them; each returns the
// process exit status (or ends the process through fail()).
#pragma once

#include <signal.h>

#include <string>

#include "capture/capture_params.h"

namespace lumra {

// Records until a stop signal of `stopSignals` (already blocked), then writes the output files.
int runCapture(const CaptureParams& params, const sigset_t& stopSignals);

// Turns the journal of an interrupted recording of `outPath` into the files its finish would have written,
// then removes the journal.
int runRecover(const std::string& outPath);

// Print the device list as JSON on standard output.
int runListInputDevices();
int runListOutputDevices();

// Makes the output device `uid` the default.
int runSetOutputDevice(const std::string& uid);

}  // namespace lumra
