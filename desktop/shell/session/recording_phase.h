#pragma once
// What the shell knows of the recording in progress, read from the backend's capture events as they pass on
// their way to the page. The shell acts on it where the page cannot: keeping the machine awake, the
// notification and status icon while the window is hidden, and asking before quitting.

#include <cstdint>
#include <string>
#include <string_view>

namespace lumra::desktop::shell {

enum class RecordingPhase { Idle, Recording, Paused, Stopping };

class RecordingTracker {
  public:
    // Takes one event with its JSON payload; answers true when the phase changed. Other events, and payloads
    // that are not what the capture events promise, change nothing.
    bool onEvent(std::string_view event, std::string_view payloadJson);

    RecordingPhase phase() const { return phase_; }
    // Recording, paused or still writing its files: the machine must stay awake and quitting must ask.
    bool active() const { return phase_ != RecordingPhase::Idle; }
    // The mix path of the recording in progress; empty when idle.
    const std::string& path() const { return path_; }

  private:
    RecordingPhase phase_ = RecordingPhase::Idle;
    std::string path_;
};

}  // namespace lumra::desktop::shell
