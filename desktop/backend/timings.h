#pragma once
// How long the backend waits: for a recording that was told to stop, for the watcher, and before the call
// prompt acts.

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

struct CallPromptTimings {
    std::chrono::milliseconds hold{3000};      // another application holding a microphone this long is a call
    std::chrono::milliseconds release{10000};  // and letting go of it this long ends the call
};

}  // namespace lumra::desktop
