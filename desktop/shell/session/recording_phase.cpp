/*
 * Turns the backend's capture events into the tracker's phase and mix path. onEvent keeps only the
 * two capture events. An end resets the tracker to Idle. A state event sets a named phase and,
 * when one is given, the path.
 */
#include "session/recording_phase.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace lumra::desktop::shell {
namespace {

constexpr std::string_view kStateEvent = "capture://state";
constexpr std::string_view kEndedEvent = "capture://ended";

// Any other name, including "idle", gives nullopt, and onEvent then leaves the phase as it was.
std::optional<RecordingPhase> phaseNamed(const std::string& name) {
    if (name == "recording") return RecordingPhase::Recording;
    if (name == "paused") return RecordingPhase::Paused;
    if (name == "stopping") return RecordingPhase::Stopping;
    return std::nullopt;
}

}  // namespace

bool RecordingTracker::onEvent(std::string_view event, std::string_view payloadJson) {
    if (event != kStateEvent && event != kEndedEvent) return false;
    // Parsing does not throw here. Malformed JSON gives a discarded value, which is not an object,
    // so the next line rejects it.
    const auto payload = nlohmann::json::parse(payloadJson, nullptr, false);
    if (!payload.is_object()) return false;
    const auto before = phase_;
    if (event == kEndedEvent) {
        phase_ = RecordingPhase::Idle;
        path_.clear();
        return before != phase_;
    }
    const auto state = payload.find("state");
    if (state == payload.end() || !state->is_string()) return false;
    const auto next = phaseNamed(state->get<std::string>());
    if (!next) return false;
    phase_ = *next;
    // A state event without a string path keeps the earlier path, and a change of path alone still
    // returns false, since only the phase is compared.
    if (const auto path = payload.find("path"); path != payload.end() && path->is_string())
        path_ = path->get<std::string>();
    return before != phase_;
}

}  // namespace lumra::desktop::shell
