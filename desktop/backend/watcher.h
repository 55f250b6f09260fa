#pragma once
// Keeps `lumra-capture --watch` running while anyone wants it: reads its JSON lines (what other applications
// record from a microphone, communication playbacks, default devices, devices coming and going), checks each
// one, keeps the current picture by applying every change to the last full state, and hands each line on.
// A watcher that dies is started again after a pause that grows to 30 s.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "lumra/outcome.h"
#include "timings.h"

namespace lumra::desktop {

// Checks one line of the watch mode: a JSON object whose `event` the protocol knows, with the keys that event
// carries of the right kinds. The line as it will be passed on, or why it is refused.
Outcome<nlohmann::json> checkWatchLine(std::string_view line);

// The picture after `line`: `state` replaces it, every other event changes it.
void applyWatchLine(nlohmann::json& picture, const nlohmann::json& line);

class Watcher {
  public:
    // `sidecarPath` is asked at every start; `onLine` gets every checked line, on the watcher's thread.
    Watcher(std::function<std::string()> sidecarPath, std::function<void(const nlohmann::json&)> onLine,
            WatchTimings timings = {});
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Who wants the watcher (the page, the call prompt): it runs while anyone does.
    void want(const std::string& who, bool wanted);
    // The current picture (a `state` object with every change since applied), waiting up to `limit` for the
    // first one; nothing when there is none yet (no sound server, or the watcher cannot start).
    std::optional<nlohmann::json> picture(std::chrono::milliseconds limit);

  private:
    void run();
    // One run of the tool, until it ends or is no longer wanted.
    void watchOnce();

    const std::function<std::string()> sidecarPath_;
    const std::function<void(const nlohmann::json&)> onLine_;
    const WatchTimings timings_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> wantedBy_;         // under mutex_
    bool closing_ = false;                   // under mutex_
    std::optional<nlohmann::json> picture_;  // under mutex_
    int processHandle_ = -1;                 // under mutex_, while a watcher runs

    std::thread thread_;  // last: starts once everything it uses exists
};

}  // namespace lumra::desktop
