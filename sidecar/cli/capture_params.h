// The parameters of a capture run, as parsed from the command line.
#pragma once

#include <optional>
#include <string>

namespace lumra {

struct CaptureParams {
    std::string outPath;                      // path of the mixed output file (argument 1, taken as is)
    bool wantSystem = true;                   // record system audio
    bool wantMic = true;                      // record the microphone
    bool wantEchoCancel = true;               // false with --no-echo-cancel
    std::optional<std::string> micDeviceUID;  // the argument after the first --mic-device, if any
    bool enhancedEcho = false;                // --echo-cancel=enhanced: the offline enhanced canceller

    bool operator==(const CaptureParams&) const = default;
};

}  // namespace lumra
