// The live side of a recording against the test double of lumra-capture: pause and resume, the tool's lines
// as events, a stop that leaves every other command free, a tool that ignores SIGTERM, and one that dies.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "test_support.h"

namespace lumra::desktop {
namespace {

using namespace test;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr char kKilledSentence[] =
    "The recording stopped unexpectedly: the capture tool was killed. What was recorded up to then has been "
    "kept.";

class CaptureControlTest : public ::testing::Test {
  protected:
    TempDir root;
    PrivateFolders recordings;
    RecordedEvents events;
    std::string executableDir = makeInstalledTree(root.path());

    std::unique_ptr<CommandSurface> makeSurface(std::chrono::milliseconds grace = 60s) {
        auto o = recordings.options(executableDir, "/nonexistent/lumra-capture");
        o.events = &events;
        o.captureTimings.stopGrace = grace;
        o.captureTimings.stopGracePerRecordedSecond = 0;
        return std::make_unique<CommandSurface>(o);
    }

    // Starts a recording and waits until the tool says it records.
    std::string start(CommandSurface& surface, const char* sources = "[true,true]") {
        const auto reply = surface.invoke("start_capture", std::string(R"({"sources":)") + sources + "}");
        EXPECT_TRUE(reply.ok) << reply.payload;
        const std::string path = json::parse(reply.payload).get<std::string>();
        EXPECT_TRUE(events.await("capture://state", [&](const json& e) {
            return e["path"] == path && e["state"] == "recording";
        }));
        return path;
    }
    static json status(CommandSurface& surface) {
        return json::parse(surface.invoke("capture_status", "").payload);
    }
    std::optional<json> awaitState(const std::string& state, std::size_t nth = 1) {
        std::size_t seen = 0;
        return events.await("capture://state",
                            [&](const json& e) { return e["state"] == state && ++seen == nth; });
    }
};

TEST_F(CaptureControlTest, PauseAndResumeFollowTheToolsOwnLines) {
    auto surface = makeSurface();
    EXPECT_EQ(surface->invoke("pause_capture", "").payload, "Not recording");
    const std::string path = start(*surface);

    EXPECT_EQ(surface->invoke("pause_capture", "").payload, "null");
    ASSERT_TRUE(awaitState("paused"));
    EXPECT_EQ(surface->invoke("pause_capture", "").payload, "null");  // again: nothing changes
    std::this_thread::sleep_for(200ms);
    json paused = status(*surface);
    EXPECT_EQ(paused["paused"], true);
    EXPECT_GE(paused["pausedMs"].get<std::int64_t>(), 150);  // the pause so far counts

    EXPECT_EQ(surface->invoke("resume_capture", "").payload, "null");
    ASSERT_TRUE(awaitState("recording", 2));
    const json resumed = status(*surface);
    EXPECT_EQ(resumed["paused"], false);
    EXPECT_GE(resumed["pausedMs"].get<std::int64_t>(), 150);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(status(*surface)["pausedMs"], resumed["pausedMs"]) << "a finished pause no longer grows";

    EXPECT_EQ(surface->invoke("stop_capture", "").payload, jsonText(path));
    EXPECT_EQ(surface->invoke("resume_capture", "").payload, "Not recording");
    // Every state the page was told, in order, ending with the stop.
    std::vector<std::string> states;
    for (const auto& e : events.named("capture://state")) states.push_back(e["state"]);
    EXPECT_EQ(states, (std::vector<std::string>{"recording", "paused", "recording", "stopping"}));
    const auto ended = events.named("capture://ended");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0], (json{{"path", path}, {"how", "finished"}, {"message", nullptr}}));
}

TEST_F(CaptureControlTest, LevelsAndWarningsBecomeEventsAndTheFallbackMicIsNamed) {
    ScopedEnv fallback("FAKE_CAPTURE_FALLBACK", "1");
    auto surface = makeSurface();
    start(*surface);
    const auto level = events.await("capture://level");
    ASSERT_TRUE(level);
    EXPECT_EQ(*level, (json{{"source", "mic"}, {"peak", -12.0}, {"rms", -30.4}}));
    const auto warning = events.await("capture://warning");
    ASSERT_TRUE(warning);
    EXPECT_EQ((*warning)["code"], "fallback");
    EXPECT_EQ((*warning)["source"], "mic");
    EXPECT_EQ((*warning)["device"], (json{{"id", "alsa_input.pci"}, {"name", "Laptop mic"}}));
    EXPECT_EQ(status(*surface)["micName"], "Laptop mic");
    EXPECT_TRUE(surface->invoke("stop_capture", "").ok);
}

// The tool is hung and ignores SIGTERM: the page still gets its answer (the files rebuilt from the journal),
// and the other commands answer while the stop waits.
TEST_F(CaptureControlTest, AToolThatIgnoresSigtermIsKilledAndRecoveredWhileOtherCommandsAnswer) {
    ScopedEnv ignore("FAKE_CAPTURE_IGNORE_TERM", "1");
    // Long enough that the commands below surely run within it on a loaded machine.
    auto surface = makeSurface(4s);
    const std::string path = start(*surface);

    std::promise<CommandReply> stopped;
    auto stopAnswer = stopped.get_future();
    surface->invoke("stop_capture", {nullptr, std::nullopt},
                    [&stopped](CommandReply r) { stopped.set_value(std::move(r)); });
    ASSERT_TRUE(awaitState("stopping"));
    // Meanwhile: the state is free, another command answers, and a new recording could start.
    EXPECT_EQ(status(*surface), nullptr);
    EXPECT_TRUE(surface->invoke("list_pending_recordings", "").ok);
    EXPECT_EQ(surface->invoke("discard_recording", json{{"path", path}}.dump()).payload,
              "discard " + path + ": the recording is still in progress");
    EXPECT_EQ(stopAnswer.wait_for(0s), std::future_status::timeout)
        << "answered before the tool was dealt with";

    ASSERT_EQ(stopAnswer.wait_for(20s), std::future_status::ready);
    const CommandReply reply = stopAnswer.get();
    EXPECT_EQ(reply.payload, jsonText(path));
    EXPECT_TRUE(fs::exists(path));
    const auto ended = events.await("capture://ended");
    ASSERT_TRUE(ended);
    EXPECT_EQ((*ended)["how"], "recovered");
    const json pending = json::parse(surface->invoke("list_pending_recordings", "").payload);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]["recovered"], true);
}

// Killed by someone else mid-recording: noticed at once, its journal rebuilt, the page told in a sentence
// (not the tool's last half line), and stop still answers the kept recording.
TEST_F(CaptureControlTest, AToolKilledMidRecordingIsReportedInASentenceAndItsRecordingKept) {
    ScopedEnv die("FAKE_CAPTURE_DIE_AFTER_MS", "100");
    auto surface = makeSurface();
    const auto reply = surface->invoke("start_capture", R"({"sources":[true,true]})");
    ASSERT_TRUE(reply.ok) << reply.payload;
    const std::string path = json::parse(reply.payload).get<std::string>();

    const auto ended = events.await("capture://ended");
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, (json{{"path", path}, {"how", "died"}, {"message", kKilledSentence}}));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(status(*surface), nullptr);
    EXPECT_EQ(surface->invoke("stop_capture", "").payload, jsonText(path));
    EXPECT_EQ(surface->invoke("stop_capture", "").payload, "Not recording");
}

// A kill that leaves nothing to rebuild is a failure, told in the same words.
TEST_F(CaptureControlTest, AToolKilledWithNothingToRebuildIsAFailureInASentence) {
    ScopedEnv die("FAKE_CAPTURE_DIE_AFTER_MS", "100");
    auto surface = makeSurface();
    const auto reply = surface->invoke("start_capture", R"({"sources":[true,true]})");
    ASSERT_TRUE(reply.ok);
    const std::string path = json::parse(reply.payload).get<std::string>();
    // The journal is gone before the tool dies, as after a disk failure.
    for (int i = 0; i < 500 && !fs::exists(path + ".args"); ++i) std::this_thread::sleep_for(2ms);
    fs::remove(path.substr(0, path.size() - 4) + ".journal");

    const std::string sentence =
        "The recording stopped unexpectedly: the capture tool was killed, and nothing it recorded could be "
        "kept.";
    const auto ended = events.await("capture://ended");
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, (json{{"path", path}, {"how", "failed"}, {"message", sentence}}));
    EXPECT_EQ(surface->invoke("stop_capture", "").payload, sentence);
}

// The app going away mid-recording stops the tool, which writes its files.
TEST_F(CaptureControlTest, ClosingTheBackendFinishesARunningRecording) {
    std::string path;
    {
        auto surface = makeSurface();
        path = start(*surface);
    }
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path.substr(0, path.size() - 4) + ".journal"));
}

}  // namespace
}  // namespace lumra::desktop
