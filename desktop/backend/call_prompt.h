#pragma once
// The call prompt's decisions: which other application holds a microphone, for how long, and what to do
// about it. Driven by the watcher's lines, the recording's starts and ends, the user's answers to the
// notifications and the passing of time (given, never read from a clock here, so tests drive it); every
// decision comes back as a list of actions for the caller to carry out, so nothing here blocks or locks.
//
// An application that holds a microphone for `hold` while nothing records is a call: "ask" shows a
// notification offering to record it, "auto" starts the recording. Once the application has let go of the
// microphone for `release`, the call has ended: of a recording the prompt started, "ask" offers to stop it
// and "auto" stops it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_surface.h"
#include "timings.h"

namespace lumra::desktop {

inline constexpr char kCallDetectedNotification[] = "call-detected";
inline constexpr char kCallRecordingNotification[] = "call-recording";
inline constexpr char kCallEndedNotification[] = "call-ended";
inline constexpr char kRecordAction[] = "record";
inline constexpr char kDismissAction[] = "dismiss";
inline constexpr char kStopAction[] = "stop";
inline constexpr char kKeepAction[] = "keep";

namespace call {
struct Show {
    Notification notification;
};
struct Withdraw {
    std::string id;
};
struct Emit {
    std::string name;
    nlohmann::json payload;
};
struct StartRecording {};
struct StopRecording {};
}  // namespace call

using CallAction =
    std::variant<call::Show, call::Withdraw, call::Emit, call::StartRecording, call::StopRecording>;
using CallActions = std::vector<CallAction>;

class CallPrompt {
  public:
    using Clock = std::chrono::steady_clock;

    // `ownProcess` tells whether a pid is this app or one of its children (its web view, its capture tool):
    // our own streams never count.
    CallPrompt(CallPromptTimings timings, std::function<bool(std::int64_t pid)> ownProcess);

    // `mode` is "off", "ask" or "auto"; `neverAsk` names applications (binary or name) never to act on.
    CallActions setSettings(const std::string& mode, const std::vector<std::string>& neverAsk,
                            Clock::time_point now);
    CallActions onWatchLine(const nlohmann::json& line, Clock::time_point now);
    // A recording started (by the prompt or not) or ended.
    CallActions onRecordingStarted(bool byCall, Clock::time_point now);
    CallActions onRecordingEnded(Clock::time_point now);
    // The recording the prompt asked for could not start.
    CallActions onStartFailed(const std::string& why);
    CallActions onAction(const std::string& notificationId, const std::string& actionId,
                         Clock::time_point now);
    CallActions tick(Clock::time_point now);
    // When tick() next has something to decide; nothing while no time runs.
    std::optional<Clock::time_point> nextDeadline() const;

  private:
    // One application, by its binary (else its name), with the microphone streams it holds.
    struct App {
        std::string name;  // as the user knows it
        nlohmann::json binary, icon;
        std::set<std::int64_t> streams;
        Clock::time_point heldSince{};                // while it holds one
        std::optional<Clock::time_point> releasedAt;  // since it holds none
        std::int64_t sinceEpochMs = 0;
        bool isCall = false;  // held long enough: detected (and acted on, or not, once per call)
    };

    void held(const nlohmann::json& capture, Clock::time_point now);
    void let(std::int64_t stream, Clock::time_point now);
    bool neverAsk(const App& app) const;
    void detect(const std::string& key, App& app, CallActions& actions);
    void end(const std::string& key, App& app, CallActions& actions);
    CallActions startForCall(const std::string& key);

    const CallPromptTimings timings_;
    const std::function<bool(std::int64_t)> ownProcess_;
    std::string mode_ = "off";
    std::vector<std::string> neverAsk_;
    std::map<std::string, App> apps_;
    std::map<std::int64_t, std::string> streamOwner_;  // stream id -> key of its application
    bool recording_ = false;
    std::optional<std::string> asking_;         // the application the prompt is offering to record
    std::optional<std::string> recordingCall_;  // the application whose call the prompt is recording
    bool offeringStop_ = false;                 // the "call ended" notification offers Stop
    bool showingRecording_ = false;             // the "Recording <app>" notification (with Stop) is up
};

}  // namespace lumra::desktop
