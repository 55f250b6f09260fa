#pragma once
// How long the backend waits for a capture tool that was told to stop.

#include <chrono>

namespace lumra::desktop {

struct CaptureTimings {
    // How long a stopped tool may take to write its files: at least this, plus a share of the time recorded
    // (the finish of an hour's recording takes minutes on a slow machine).
    std::chrono::milliseconds stopGrace{60000};
    double stopGracePerRecordedSecond = 0.25;
    // How long a killed tool may take to be gone.
    std::chrono::milliseconds killWait{5000};
};

}  // namespace lumra::desktop
