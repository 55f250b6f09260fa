/*
 * A state machine that turns microphone capture events into call detection, notifications and
 * requests to start or stop recording. onWatchLine feeds events to held and let, which map each
 * stream to an application key in streamOwner_ and group streams per key in apps_. tick marks an
 * application a call once it has held the microphone for timings_.hold, and ends the call once all
 * its streams have been gone for timings_.release. Every method returns CallActions for the caller
 * to carry out; the caller reports back through onRecordingStarted, onRecordingEnded,
 * onStartFailed and onAction, and nextDeadline says when tick is next due.
 */
#include "call_prompt.h"

#include <algorithm>

namespace lumra::desktop {
namespace {

using nlohmann::json;

std::string textOr(const json& value, const std::string& fallback) {
    // A value that is not a string, or is an empty one, gives the fallback.
    return value.is_string() && !value.get<std::string>().empty() ? value.get<std::string>() : fallback;
}

// Binary first: one application's name differs between its windows and languages, its program does not.
std::string keyOf(const json& capture) {
    // A capture with no binary and the app "Chat" is keyed "Chat"; with neither, it falls under
    // "an application".
    return textOr(capture["binary"], textOr(capture["app"], "an application"));
}

json callPayload(const std::string& name, const json& binary) {
    return {{"app", name}, {"binary", binary}};
}

}  // namespace

CallPrompt::CallPrompt(CallPromptTimings timings, std::function<bool(std::int64_t)> ownProcess)
    : timings_(timings), ownProcess_(std::move(ownProcess)) {}

CallActions CallPrompt::setSettings(const std::string& mode, const std::vector<std::string>& neverAskApps,
                                    Clock::time_point now) {
    CallActions actions;
    // Both settings are replaced whole, not merged.
    mode_ = mode;
    neverAsk_ = neverAskApps;
    // An offer the user has just switched off, or for an application now never to be asked about, goes.
    if (asking_ && (mode_ != "ask" || neverAsk(apps_.at(*asking_)))) {
        // asking_ always names a key still in apps_ here, since end clears asking_ before tick
        // erases that app, and the reset here runs before any clear below.
        actions.push_back(call::Withdraw{kCallDetectedNotification});
        asking_.reset();
    }
    if (mode_ == "off") {
        // Off forgets every stream, so once it is on again only streams reported afresh, by
        // capture-started or a state line, count.
        apps_.clear();
        streamOwner_.clear();
    }
    // Pending timers are checked under the new settings at once; an application already marked a
    // call is not detected again.
    auto more = tick(now);
    actions.insert(actions.end(), more.begin(), more.end());
    return actions;
}

bool CallPrompt::neverAsk(const App& app) const {
    return std::any_of(neverAsk_.begin(), neverAsk_.end(), [&](const std::string& name) {
        // An entry matches on the display name or on the binary.
        return name == app.name || (app.binary.is_string() && name == app.binary.get<std::string>());
    });
}

void CallPrompt::held(const json& capture, Clock::time_point now) {
    const std::int64_t stream = capture["id"];
    // A stream already known is ignored, so a state line repeating it does not restart its timing.
    if (streamOwner_.contains(stream)) return;
    // Streams of the app's own process never count; with no ownProcess_ function every stream
    // counts.
    if (capture["pid"].is_number_integer() && ownProcess_ && ownProcess_(capture["pid"].get<std::int64_t>()))
        return;
    const std::string key = keyOf(capture);
    App& app = apps_[key];
    // This stream is the application's first since it was last idle.
    if (app.streams.empty()) {
        // Back within the release time: the same call goes on.
        if (!app.releasedAt || !app.isCall) {
            // The hold clock restarts unless the application is a call released and not yet ended;
            // the start time comes from the capture, or 0 without one.
            app.heldSince = now;
            app.sinceEpochMs = capture["since"].is_number() ? capture["since"].get<std::int64_t>() : 0;
        }
        // Clearing releasedAt cancels a pending end.
        app.releasedAt.reset();
    }
    // Name, binary and icon follow the latest capture.
    app.name = textOr(capture["app"], key);
    app.binary = capture["binary"];
    app.icon = capture["icon"];
    app.streams.insert(stream);
    streamOwner_[stream] = key;
}

void CallPrompt::let(std::int64_t stream, Clock::time_point now) {
    const auto owner = streamOwner_.find(stream);
    // A stream never held, or already let go, is ignored.
    if (owner == streamOwner_.end()) return;
    const std::string key = owner->second;
    streamOwner_.erase(owner);
    App& app = apps_.at(key);
    app.streams.erase(stream);
    if (!app.streams.empty()) return;
    if (!app.isCall) {
        // Forgotten, so its next hold is timed from scratch.
        apps_.erase(key);  // too short to be a call
        return;
    }
    // The call stays in apps_; tick ends it once the release time has passed.
    app.releasedAt = now;
}

CallActions CallPrompt::onWatchLine(const json& line, Clock::time_point now) {
    // While off, events are dropped rather than tracked.
    if (mode_ == "off") return {};
    const std::string event = line["event"];
    if (event == "capture-started") held(line["capture"], now);
    if (event == "capture-ended") let(line["id"].get<std::int64_t>(), now);
    if (event == "state") {
        // The whole picture (a new watcher, a sound server back): streams no longer in it have ended.
        std::set<std::int64_t> present;
        for (const json& capture : line["captures"]) present.insert(capture["id"].get<std::int64_t>());
        // Collected first, because let erases from streamOwner_ and would break the loop over it.
        std::vector<std::int64_t> gone;
        for (const auto& [stream, key] : streamOwner_) {
            if (!present.contains(stream)) gone.push_back(stream);
        }
        for (std::int64_t stream : gone) let(stream, now);
        // Streams already known are skipped by held, so only new ones are added.
        for (const json& capture : line["captures"]) held(capture, now);
    }
    return tick(now);
}

void CallPrompt::detect(const std::string& key, App& app, CallActions& actions) {
    // Set before any early return, so a call is detected once even when no prompt is shown.
    app.isCall = true;
    actions.push_back(call::Emit{
        "call://detected",
        {{"app", app.name}, {"binary", app.binary}, {"icon", app.icon}, {"since", app.sinceEpochMs}}});
    // The detection is still emitted, but no offer is made while recording or for a never-ask
    // application.
    if (recording_ || neverAsk(app)) return;
    if (mode_ == "ask") {
        // Remembers which application the offer is for, so that onAction and end can find it.
        asking_ = key;
        actions.push_back(call::Show{{kCallDetectedNotification,
                                      "Call detected in " + app.name,
                                      "Record it with Lumra?",
                                      {{kRecordAction, "Record"}, {kDismissAction, "Dismiss"}}}});
    } else if (mode_ == "auto") {
        // Shown first, so that a start that fails replaces it with the reason.
        actions.push_back(call::Show{{kCallRecordingNotification,
                                      "Recording " + app.name,
                                      "Lumra started recording when the call began.",
                                      {{kStopAction, "Stop"}}}});
        // Lets onRecordingEnded, onStartFailed or a Stop click withdraw or replace this notice.
        showingRecording_ = true;
        auto started = startForCall(key);
        actions.insert(actions.end(), started.begin(), started.end());
    }
}

CallActions CallPrompt::startForCall(const std::string& key) {
    // Ties the coming recording to this call, so the call's end can stop it or offer to.
    recordingCall_ = key;
    return {call::StartRecording{}};
}

void CallPrompt::end(const std::string& key, App& app, CallActions& actions) {
    // Emitted for every call that ends, whether or not it was recorded.
    actions.push_back(call::Emit{"call://ended", callPayload(app.name, app.binary)});
    if (asking_ == key) {
        actions.push_back(call::Withdraw{kCallDetectedNotification});
        asking_.reset();
    }
    // Only the recording this call started, and only while it is running, is stopped or offered
    // for stopping.
    if (recordingCall_ != key || !recording_) return;
    if (mode_ == "auto") {
        actions.push_back(call::StopRecording{});
        actions.push_back(call::Show{{kCallRecordingNotification,
                                      "Recording stopped",
                                      "The call in " + app.name + " ended, so Lumra stopped recording.",
                                      {}}});
        showingRecording_ = false;  // replaced: the notice stays after the recording ends
        recordingCall_.reset();
    } else {
        // Outside auto, the user is asked instead; offeringStop_ lets onAction and
        // onRecordingEnded withdraw that question.
        offeringStop_ = true;
        actions.push_back(call::Show{{kCallEndedNotification,
                                      "The call in " + app.name + " has ended",
                                      "Stop the recording?",
                                      {{kStopAction, "Stop"}, {kKeepAction, "Keep recording"}}}});
    }
}

CallActions CallPrompt::tick(Clock::time_point now) {
    CallActions actions;
    if (mode_ == "off") return actions;
    for (auto it = apps_.begin(); it != apps_.end();) {
        auto& [key, app] = *it;
        // Detection waits for a tick: with a 5 s hold and a stream held at t = 0, a tick at t = 5
        // s detects.
        if (!app.isCall && !app.streams.empty() && now - app.heldSince >= timings_.hold)
            detect(key, app, actions);
        // An application still holding streams has no releasedAt, so detection and end never fall
        // in the same pass.
        if (app.releasedAt && now - *app.releasedAt >= timings_.release) {
            end(key, app, actions);
            // erase answers the next element, so the loop goes on without skipping.
            it = apps_.erase(it);
            continue;
        }
        ++it;
    }
    return actions;
}

// The earliest pending hold or release time, or nothing when off or idle: held at 10 s with a 3 s
// hold, and another released at 11 s with a 5 s release, gives 13 s.
std::optional<CallPrompt::Clock::time_point> CallPrompt::nextDeadline() const {
    std::optional<Clock::time_point> next;
    const auto earliest = [&](Clock::time_point t) {
        if (!next || t < *next) next = t;
    };
    if (mode_ == "off") return next;
    for (const auto& [key, app] : apps_) {
        if (!app.isCall && !app.streams.empty()) earliest(app.heldSince + timings_.hold);
        if (app.releasedAt) earliest(*app.releasedAt + timings_.release);
    }
    return next;
}

CallActions CallPrompt::onRecordingStarted(bool byCall, Clock::time_point) {
    CallActions actions;
    recording_ = true;
    // A recording the user started is tied to no call, so no call's end will stop it.
    if (!byCall) recordingCall_.reset();
    // Recording already: the offer has been answered, by the user's own Record or the notification's.
    if (asking_) {
        actions.push_back(call::Withdraw{kCallDetectedNotification});
        asking_.reset();
    }
    return actions;
}

CallActions CallPrompt::onRecordingEnded(Clock::time_point) {
    CallActions actions;
    // A second report of the same end does nothing.
    if (!recording_) return actions;
    recording_ = false;
    recordingCall_.reset();
    if (offeringStop_) {
        actions.push_back(call::Withdraw{kCallEndedNotification});
        offeringStop_ = false;
    }
    // Its Stop button would stop nothing now.
    if (showingRecording_) {
        actions.push_back(call::Withdraw{kCallRecordingNotification});
        showingRecording_ = false;
    }
    return actions;
}

CallActions CallPrompt::onStartFailed(const std::string& why) {
    recordingCall_.reset();
    // The failure notice below takes the recording notice's place and has no buttons, so nothing
    // remains to withdraw later.
    showingRecording_ = false;
    return {call::Show{{kCallRecordingNotification, "Lumra could not start recording", why, {}}}};
}

CallActions CallPrompt::onAction(const std::string& notificationId, const std::string& actionId,
                                 Clock::time_point) {
    CallActions actions;
    // Each branch acts only while its flag says that notification is up, so a late or repeated
    // click does nothing.
    if (notificationId == kCallDetectedNotification && asking_) {
        const std::string key = *asking_;
        asking_.reset();
        actions.push_back(call::Withdraw{kCallDetectedNotification});
        // Dismiss, or Record while already recording, only withdraws the offer.
        if (actionId == kRecordAction && !recording_) {
            auto started = startForCall(key);
            actions.insert(actions.end(), started.begin(), started.end());
        }
    } else if (notificationId == kCallEndedNotification && offeringStop_) {
        offeringStop_ = false;
        actions.push_back(call::Withdraw{kCallEndedNotification});
        if (actionId == kStopAction && recording_) actions.push_back(call::StopRecording{});
        // Whatever the answer, the recording is untied from the ended call.
        recordingCall_.reset();
    } else if (notificationId == kCallRecordingNotification && actionId == kStopAction && showingRecording_) {
        showingRecording_ = false;
        actions.push_back(call::Withdraw{kCallRecordingNotification});
        // Stop withdraws the notice even if the recording has already ended; a StopRecording is
        // sent only while recording.
        if (recording_) actions.push_back(call::StopRecording{});
    }
    return actions;
}

}  // namespace lumra::desktop
