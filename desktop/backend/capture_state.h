#pragma once
// The one recording of the process: starting lumra-capture for it, stopping it with SIGTERM and learning
// whether it wrote its files.

#include <sys/types.h>

#include <cstdint>
#include <memory>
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
inline constexpr char kBadMicDevicePrefix[] = "Not a microphone id: ";

// "<folder>/lumra-<epochMs>.wav".
std::string recordingPath(const std::string& folder, std::int64_t epochMs);

// The capture tool's command line after the program: output path, then --system, --mic, --mic-device <id>.
std::vector<std::string> captureArguments(const std::string& outputPath, const Sources& sources);

// Copies the tool's standard error to the app's, keeping its last line for an error answer.
class StderrTee;

struct ActiveCapture {
    pid_t pid = -1;              // the running (or already ended, uncollected) lumra-capture
    std::string outputPath;      // the mixed file it writes, as answered to the interface
    std::int64_t startedAt = 0;  // ms since 1970, the number in the file's name
    Sources sources;
    std::shared_ptr<StderrTee> stderrTee;
    std::optional<int> endedStatus;  // the wait status, once the tool was found to have ended by itself
};

// What the interface needs to show a recording it did not start itself (after a reload of the page).
struct RunningCapture {
    std::string path;
    std::int64_t startedAt = 0;
    Sources sources;
};

class CaptureState {
  public:
    CaptureState() = default;
    // A recording still running when the app goes away is stopped like stop_capture does, so that its files
    // get written and the tool does not keep the microphone open with nobody left to stop it.
    ~CaptureState();
    CaptureState(const CaptureState&) = delete;
    CaptureState& operator=(const CaptureState&) = delete;

    // Answers the output path of the new recording, in `folder`. A tool that has ended by itself since the
    // last start is collected first: it no longer blocks a new recording.
    Outcome<std::string> start(const Sources& sources, const std::string& sidecarPath,
                               const std::string& folder);
    // Answers the output path of the recording that ended, once lumra-capture has exited and written it; an
    // error with the tool's last line when it failed.
    Outcome<std::string> stop();
    // The recording whose tool is still running, if any. A tool that has ended by itself is not running; its
    // end is kept, so that stop() still answers what became of the recording.
    std::optional<RunningCapture> running();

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
