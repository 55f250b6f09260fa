#pragma once
// What a recording captures, as the interface asks for it.

#include <optional>
#include <string>

namespace lumra::desktop {

struct Sources {
    bool system = false;                   // the computer's audio output
    bool microphone = false;               // a microphone
    std::optional<std::string> micDevice;  // absent or empty: the capture tool's default microphone
    bool enhancedEchoCancel = false;       // clean the microphone with the capture tool's enhanced canceller
};

}  // namespace lumra::desktop
