#pragma once
// The one recording of the process: starting lumra-capture for it and stopping it with SIGTERM.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lumra/outcome.h"
#include "poisoning_mutex.h"
#include "sources.h"

namespace lumra::desktop {

inline constexpr char kPoisonedLock[] = "poisoned lock: another task failed inside";
inline constexpr char kAlreadyRecording[] = "Already recording";
inline constexpr char kNoSource[] = "Select at least one audio source";
inline constexpr char kNotRecording[] = "Not recording";
inline constexpr char kLaunchFailedPrefix[] = "Failed to launch capture sidecar at ";

// Folder that recordings go to: TMPDIR when set and not empty, else /tmp.
std::string recordingFolder();

// "<folder>/lumra-<epochMs>.wav".
std::string recordingPath(const std::string& folder, std::int64_t epochMs);

// The capture tool's command line after the program: output path, then --system, --mic, --mic-device <id>.
std::vector<std::string> captureArguments(const std::string& outputPath, const Sources& sources);

struct ActiveCapture {
    pid_t pid = -1;          // the running (or already ended, uncollected) lumra-capture
    std::string outputPath;  // the mixed file it writes, as answered to the interface
};

class CaptureState {
  public:
    CaptureState() = default;
    // A recording still running when the app goes away is stopped like stop_capture does, so that its files
    // get written and the tool does not keep the microphone open with nobody left to stop it.
    ~CaptureState();
    CaptureState(const CaptureState&) = delete;
    CaptureState& operator=(const CaptureState&) = delete;

    // Answers the output path of the new recording.
    Outcome<std::string> start(const Sources& sources, const std::string& sidecarPath);
    // Answers the output path of the recording that ended, once lumra-capture has exited.
    Outcome<std::string> stop();

    // Runs `body` with the active capture under the lock; the poisoned-lock error when the lock is poisoned.
    template <class F>
    Outcome<std::string> withActive(F&& body) {
        auto answer = mutex_.withLock([&] { return body(active_); });
        if (!answer) return Outcome<std::string>::failure(kPoisonedLock);
        return std::move(*answer);
    }

  private:
    PoisoningMutex mutex_;
    std::optional<ActiveCapture> active_;
};

}  // namespace lumra::desktop
