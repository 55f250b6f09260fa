#pragma once
// How long the backend waits for the capture tool: a recording that was told to stop, and the watcher.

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

struct WatchTimings {
    std::chrono::milliseconds firstRestart{1000};  // after a quick death; doubled each time, up to maxRestart
    std::chrono::milliseconds maxRestart{30000};
    std::chrono::milliseconds stopWait{5000};  // after SIGTERM, before SIGKILL
};

}  // namespace lumra::desktop
