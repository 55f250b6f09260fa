// Entry points of the modes that talk to the sound server. main() dispatches to them; each returns the
// process exit status (or ends the process through fail()).
#pragma once

#include <string>

#include "cli/capture_params.h"

namespace lumra {

// Records until SIGTERM or SIGINT, then writes the output files.
int runCapture(const CaptureParams& params);

// Print the device list as JSON on standard output.
int runListInputDevices();
int runListOutputDevices();

// Makes the output device `uid` the default.
int runSetOutputDevice(const std::string& uid);

}  // namespace lumra
