// The call prompt's decisions on a clock the test moves: when a capture by another application is a call,
// what "ask" and "auto" do at its start and end, and what never counts. Then the same through the backend,
// with the watch mode's test double and a notification service that records what it was asked to show.

#include <gtest/gtest.h>

#include <thread>

#include "call_prompt.h"
#include "test_support.h"

namespace lumra::desktop {
namespace {

using namespace test;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = CallPrompt::Clock;

// The only pid the fixture's own-process predicate accepts, standing for the backend's own
// process.
constexpr std::int64_t kOurPid = 99;

// The icon is derived from the binary, which is why the expected detection text carries
// "icon-firefox-esr"; pid, role and source are sent but never appear in those texts.
json captureLine(int id, const char* app, const char* binary, std::int64_t pid = 4242) {
    return {{"event", "capture-started"},
            {"capture",
             {{"id", id},
              {"app", app},
              {"binary", binary},
              {"pid", pid},
              {"icon", "icon-" + std::string(binary)},
              {"role", "phone"},
              {"source", "mic-1"},
              {"sourceName", "Desk mic"},
              {"since", 1734480000123}}}};
}

json endLine(int id, const char* app) {
    return {{"event", "capture-ended"}, {"id", id}, {"app", app}};
}

// One line per action, easy to compare.
std::vector<std::string> describe(const CallActions& actions) {
    // Flattens each action to one comparable string. A show lists its id, title, and then each
    // action as id=label; the final else is reached by the only alternative not tested above, the
    // stop.
    std::vector<std::string> lines;
    for (const auto& action : actions) {
        if (const auto* show = std::get_if<call::Show>(&action)) {
            std::string line = "show " + show->notification.id + ": " + show->notification.title + " |";
            for (const auto& a : show->notification.actions) line += " " + a.id + "=" + a.label;
            lines.push_back(line);
        } else if (const auto* withdraw = std::get_if<call::Withdraw>(&action)) {
            lines.push_back("withdraw " + withdraw->id);
        } else if (const auto* emit = std::get_if<call::Emit>(&action)) {
            lines.push_back(emit->name + " " + emit->payload.dump());
        } else if (std::holds_alternative<call::StartRecording>(action)) {
            lines.push_back("start");
        } else {
            lines.push_back("stop");
        }
    }
    return lines;
}

using Lines = std::vector<std::string>;

const std::string kDetected =
    R"(call://detected {"app":"Firefox","binary":"firefox-esr","icon":"icon-firefox-esr","since":1734480000123})";
const std::string kEnded = R"(call://ended {"app":"Firefox","binary":"firefox-esr"})";
const std::string kOffer = "show call-detected: Call detected in Firefox | record=Record dismiss=Dismiss";

class CallPromptTest : public ::testing::Test {
  protected:
    // Fixed once per test; every time passed to the prompt is t0 plus an offset, so the real clock
    // never affects a result.
    Clock::time_point t0 = Clock::now();
    // By the tests below, the first timing is how long another application's capture must last to
    // count as a call (3 s), the second how long the call must stay silent before it has ended (10
    // s).
    CallPrompt prompt{CallPromptTimings{3000ms, 10000ms}, [](std::int64_t pid) { return pid == kOurPid; }};

    Lines settings(const std::string& mode, std::vector<std::string> neverAsk = {}) {
        return describe(prompt.setSettings(mode, neverAsk, t0));
    }
    Lines line(const json& l, std::chrono::milliseconds at) {
        return describe(prompt.onWatchLine(l, t0 + at));
    }
    Lines tick(std::chrono::milliseconds at) { return describe(prompt.tick(t0 + at)); }
    Lines action(const char* id, const char* what) { return describe(prompt.onAction(id, what, t0)); }
};

TEST_F(CallPromptTest, AskOffersToRecordAfterThreeSecondsAndToStopAfterTenSecondsWithout) {
    settings("ask");
    // A capture's start does nothing at once; it only sets the deadline at start plus 3000 ms.
    EXPECT_EQ(line(captureLine(17, "Firefox", "firefox-esr"), 0ms), Lines{});
    EXPECT_EQ(prompt.nextDeadline(), t0 + 3000ms);
    EXPECT_EQ(tick(2999ms), Lines{});
    // The offer fires on reaching the deadline exactly: 2999 ms is still quiet, 3000 ms is not.
    EXPECT_EQ(tick(3000ms), (Lines{kDetected, kOffer}));
    EXPECT_EQ(tick(3500ms), Lines{}) << "one offer per call";

    // Record withdraws the offer and then asks for the recording, in that order.
    EXPECT_EQ(action(kCallDetectedNotification, kRecordAction), (Lines{"withdraw call-detected", "start"}));
    // true marks the recording as started from the prompt; the tests pass false where it started
    // elsewhere, which is why no further withdrawal follows here.
    EXPECT_EQ(describe(prompt.onRecordingStarted(true, t0)), Lines{});
    // End at 60000 ms, so the ended notice is due at 60000 + 10000 = 70000 ms, not one millisecond
    // earlier.
    EXPECT_EQ(line(endLine(17, "Firefox"), 60000ms), Lines{});
    EXPECT_EQ(tick(69999ms), Lines{});
    EXPECT_EQ(
        tick(70000ms),
        (Lines{kEnded, "show call-ended: The call in Firefox has ended | stop=Stop keep=Keep recording"}));
    EXPECT_EQ(action(kCallEndedNotification, kStopAction), (Lines{"withdraw call-ended", "stop"}));
    EXPECT_EQ(describe(prompt.onRecordingEnded(t0)), Lines{});
    // Nothing left to wait for once the recording has ended.
    EXPECT_EQ(prompt.nextDeadline(), std::nullopt);
}

TEST_F(CallPromptTest, AutoRecordsTheCallAndStopsWhenItEnds) {
    settings("auto");
    line(captureLine(17, "Firefox", "firefox-esr"), 0ms);
    // In auto mode the same deadline records without asking: the notice offers only Stop, and
    // start follows.
    EXPECT_EQ(tick(3000ms),
              (Lines{kDetected, "show call-recording: Recording Firefox | stop=Stop", "start"}));
    prompt.onRecordingStarted(true, t0);
    // A second stream of the same application, and the first one ending: still the same call.
    line(captureLine(18, "Firefox", "firefox-esr"), 5000ms);
    EXPECT_EQ(line(endLine(17, "Firefox"), 6000ms), Lines{});
    EXPECT_EQ(tick(20000ms), Lines{});
    // 18 ends at 21000 ms and 19 starts at 30000 ms, a 9000 ms gap, under the 10000 ms that would
    // end the call.
    line(endLine(18, "Firefox"), 21000ms);
    // Back within ten seconds: the call goes on.
    line(captureLine(19, "Firefox", "firefox-esr"), 30000ms);
    EXPECT_EQ(tick(45000ms), Lines{});
    line(endLine(19, "Firefox"), 50000ms);
    // 19 ends at 50000 ms; at 60000 ms the call is over, recording stops, and the notice turns
    // into one without actions.
    EXPECT_EQ(tick(60000ms), (Lines{kEnded, "stop", "show call-recording: Recording stopped |"}));
    EXPECT_EQ(describe(prompt.onRecordingEnded(t0)), Lines{}) << "the notice that it stopped stays";
}

TEST_F(CallPromptTest, WhatNeverCountsAsACall) {
    struct Case {
        const char* label;
        std::string mode;
        std::vector<std::string> neverAsk;
        json capture;
        bool recording;
        Lines atThreeSeconds;
    };
    // Off and our own pid give nothing at all; never-ask, matched by binary or by app name and in
    // auto as well, and an already running recording still report the call but neither offer nor
    // start.
    const Case cases[] = {
        {"off", "off", {}, captureLine(1, "Firefox", "firefox-esr"), false, {}},
        {"our own process",
         "ask",
         {},
         captureLine(1, "Lumra web view", "WebKitWebProcess", kOurPid),
         false,
         {}},
        {"never ask, by binary",
         "ask",
         {"firefox-esr"},
         captureLine(1, "Firefox", "firefox-esr"),
         false,
         {kDetected}},
        {"never ask, by name",
         "auto",
         {"Firefox"},
         captureLine(1, "Firefox", "firefox-esr"),
         false,
         {kDetected}},
        {"already recording", "ask", {}, captureLine(1, "Firefox", "firefox-esr"), true, {kDetected}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh prompt per case, so no state from the previous case leaks in.
        CallPrompt fresh{CallPromptTimings{3000ms, 10000ms}, [](std::int64_t pid) { return pid == kOurPid; }};
        fresh.setSettings(c.mode, c.neverAsk, t0);
        // false: a recording started elsewhere is already under way when the capture arrives.
        if (c.recording) fresh.onRecordingStarted(false, t0);
        fresh.onWatchLine(c.capture, t0);
        EXPECT_EQ(describe(fresh.tick(t0 + 3000ms)), c.atThreeSeconds);
    }
}

TEST_F(CallPromptTest, AShortHoldIsNoCallAndItsClockStartsAgain) {
    settings("ask");
    line(captureLine(1, "Firefox", "firefox-esr"), 0ms);
    // Ending at 2000 ms, before the 3000 ms mark, is no call; the capture at 2500 ms restarts the
    // clock, so the offer comes at 5500 ms, not at 3000 or 5000 ms.
    line(endLine(1, "Firefox"), 2000ms);
    line(captureLine(2, "Firefox", "firefox-esr"), 2500ms);
    EXPECT_EQ(tick(5000ms), Lines{});
    EXPECT_EQ(tick(5500ms), (Lines{kDetected, kOffer}));
}

TEST_F(CallPromptTest, TheOfferGoesWhenAnsweredElsewhereOrNoLongerTrue) {
    settings("ask");
    line(captureLine(1, "Firefox", "firefox-esr"), 0ms);
    tick(3000ms);
    // The user pressed Record in the window instead.
    EXPECT_EQ(describe(prompt.onRecordingStarted(false, t0)), Lines{"withdraw call-detected"});
    EXPECT_EQ(action(kCallDetectedNotification, kRecordAction), Lines{}) << "a late click changes nothing";
    // Ends the recording so the next call is free to be offered.
    prompt.onRecordingEnded(t0);

    // Dismissed: not asked again during this call; the next call is asked about.
    line(captureLine(2, "Zoom", "zoom"), 10000ms);
    // Two lines: the detection and the offer.
    EXPECT_EQ(tick(13000ms).size(), 2u);
    EXPECT_EQ(action(kCallDetectedNotification, kDismissAction), Lines{"withdraw call-detected"});
    EXPECT_EQ(tick(14000ms), Lines{});
    line(endLine(2, "Zoom"), 15000ms);
    // The end is still reported, 15000 + 10000 ms, but no notice, since the dismissed call had
    // none left.
    EXPECT_EQ(tick(25000ms), Lines{R"(call://ended {"app":"Zoom","binary":"zoom"})"});
    line(captureLine(3, "Zoom", "zoom"), 30000ms);
    EXPECT_EQ(tick(33000ms).size(), 2u);

    // Switched off while it asks: the offer goes.
    EXPECT_EQ(settings("off"), Lines{"withdraw call-detected"});
}

// A state line replaces the prompt's whole set of captures: Firefox's capture is missing from it,
// so it counts as ending at 4000 ms and its end is reported at 14000 ms; Zoom counts from 4000 ms
// and is offered at 7000 ms.
TEST_F(CallPromptTest, AFullPictureEndsTheStreamsItNoLongerHolds) {
    settings("ask");
    line(captureLine(1, "Firefox", "firefox-esr"), 0ms);
    tick(3000ms);
    action(kCallDetectedNotification, kDismissAction);
    // The sound server restarted: the new watcher's picture has another application only.
    json state = {{"event", "state"}, {"captures", json::array({captureLine(5, "Zoom", "zoom")["capture"]})}};
    line(state, 4000ms);
    EXPECT_EQ(
        tick(7000ms),
        (Lines{R"(call://detected {"app":"Zoom","binary":"zoom","icon":"icon-zoom","since":1734480000123})",
               "show call-detected: Call detected in Zoom | record=Record dismiss=Dismiss"}));
    EXPECT_EQ(tick(14000ms), Lines{kEnded});
}

TEST_F(CallPromptTest, ARecordingThatCannotStartSaysWhy) {
    settings("auto");
    // The reason text stays out of the notice; its title is a fixed sentence, with no actions.
    EXPECT_EQ(describe(prompt.onStartFailed("Cannot record: disk gone")),
              Lines{"show call-recording: Lumra could not start recording |"});
}

// Records what the backend asked the desktop to show.
class RecordedNotifications : public NotificationService {
  public:
    // The backend calls these from its own threads while the test thread polls, hence the mutex
    // around the log.
    void show(const Notification& n) override {
        std::lock_guard guard(mutex_);
        log_.push_back("show " + n.id + ": " + n.title);
    }
    void withdraw(const std::string& id) override {
        std::lock_guard guard(mutex_);
        log_.push_back("withdraw " + id);
    }
    // Polls for an exact log entry 1000 times, 10 ms apart, about ten seconds in all, and returns
    // false if it never appears.
    bool await(const std::string& entry) {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard guard(mutex_);
                if (std::find(log_.begin(), log_.end(), entry) != log_.end()) return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> log_;
};

// The whole loop: the watcher sees another application take the microphone, the prompt offers to record,
// Record starts a recording marked as the call's, and the application letting go offers Stop.
TEST(CallPromptInTheBackend, FromTheWatchedCaptureToTheRecordingAndBack) {
    TempDir root;
    PrivateFolders folders{true};
    RecordedEvents events;
    RecordedNotifications notifications;
    const fs::path script = root.path() / "script";
    ScopedEnv scriptEnv("FAKE_WATCH_SCRIPT", script.string());
    {
        // The script opens with an empty state, so the capture-started line is news; the sleep
        // line keeps Firefox's capture open between its start and end lines.
        std::ofstream out(script);
        out << json{{"event", "state"},         {"server", "test"},          {"defaultSource", nullptr},
                    {"defaultSink", nullptr},   {"captures", json::array()}, {"playbacks", json::array()},
                    {"sources", json::array()}, {"sinks", json::array()}}
                   .dump()
            << "\n"
            << captureLine(17, "Firefox", "firefox-esr").dump() << "\nsleep 1500\n"
            << endLine(17, "Firefox").dump() << "\n";
    }
    auto options = folders.options(makeInstalledTree(root.path()), "/nonexistent/lumra-capture");
    options.events = &events;
    options.notifications = &notifications;
    // Shortened from 3 s and 10 s so the whole loop runs within the 1500 ms the script holds the
    // capture and a little after.
    options.callPromptTimings = {300ms, 600ms};
    CommandSurface surface(options);

    ASSERT_TRUE(notifications.await("show call-detected: Call detected in Firefox"));
    ASSERT_TRUE(events.await("call://detected"));
    // Stands for the user pressing Record on the desktop notification.
    surface.notificationAction(kCallDetectedNotification, kRecordAction);
    const auto recording =
        events.await("capture://state", [](const json& e) { return e["state"] == "recording"; });
    ASSERT_TRUE(recording);
    // The recording carries the prompt as its origin, the counterpart of passing true to
    // onRecordingStarted above.
    EXPECT_EQ(json::parse(surface.invoke("capture_status", "").payload)["startedBy"], "call");

    ASSERT_TRUE(notifications.await("show call-ended: The call in Firefox has ended"));
    EXPECT_TRUE(events.await("call://ended"));
    surface.notificationAction(kCallEndedNotification, kStopAction);
    const auto ended = events.await("capture://ended");
    ASSERT_TRUE(ended);
    // Stopping from the call-ended notice is a normal finish, and its file is on disk.
    EXPECT_EQ((*ended)["how"], "finished");
    EXPECT_TRUE(fs::exists((*recording)["path"].get<std::string>()));
}

}  // namespace
}  // namespace lumra::desktop
