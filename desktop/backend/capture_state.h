#pragma once
// The one recording of the process: starting lumra-capture for it, pausing and resuming it, and taking it
// out of the state to be stopped, so that a new recording can start while the last one's files are written.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture_run.h"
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

class CaptureState {
  public:
    // `hooks` reach every run (its sidecarPath is set by start()).
    explicit CaptureState(CaptureHooks hooks = {}) : hooks_(std::move(hooks)) {}
    // A recording still running when the app goes away is stopped like stop_capture does, so that its files
    // get written and the tool does not keep the microphone open with nobody left to stop it.
    ~CaptureState();
    CaptureState(const CaptureState&) = delete;
    CaptureState& operator=(const CaptureState&) = delete;

    // Answers the output path of the new recording, in `folder`. A tool that has ended by itself since the
    // last start is collected first: it no longer blocks a new recording.
    Outcome<std::string> start(const Sources& sources, const std::string& sidecarPath,
                               const std::string& folder, StartedBy startedBy = StartedBy::User);
    // Takes the recording out of the state and tells its tool to finish; the caller waits for the run's end
    // (CaptureRun::finishStop) wherever waiting does no harm. "Not recording" when there is none.
    Outcome<std::shared_ptr<CaptureRun>> beginStop();
    // beginStop() and the wait, on this thread.
    Outcome<std::string> stop();
    // SIGUSR1 / SIGUSR2 to the tool: it stops taking samples, or takes them again. "Not recording" when no
    // tool runs; a second pause (or a resume while recording) changes nothing.
    Outcome<Nothing> pause();
    Outcome<Nothing> resume();
    // The recording whose tool is still running, if any. A tool that has ended by itself is not running; its
    // end is kept, so that stop() still answers what became of the recording.
    std::optional<CaptureSnapshot> running();
    // Whether `path` is the mix of a recording whose files are still being written (running, stopping, or
    // rebuilt from its journal).
    bool inProgress(const std::string& path);

    // Runs `body` with the active run under the lock; the poisoned-lock error when the lock is poisoned.
    template <class T, class F>
    Outcome<T> withActive(F&& body) {
        auto answer = mutex_.withLock([&] { return body(active_); });
        if (!answer) return Outcome<T>::failure(kPoisonedLock);
        return std::move(*answer);
    }

  private:
    Outcome<Nothing> signalRunning(int signal);

    CaptureHooks hooks_;
    PoisoningMutex mutex_;
    std::shared_ptr<CaptureRun> active_;  // under mutex_
    // Runs taken out of the state before their end was settled (being stopped, or their journal still being
    // rebuilt): kept until then, so that nobody waits for them by accident and their files stay theirs.
    std::vector<std::shared_ptr<CaptureRun>> retired_;  // under mutex_
};

}  // namespace lumra::desktop
