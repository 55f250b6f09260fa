// The recording phase the shell reads from the capture events on their way to the page.
#include <gtest/gtest.h>

#include "session/recording_phase.h"

namespace lumra::desktop::shell {
namespace {

TEST(RecordingTracker, FollowsARecordingThroughPauseAndStopToItsEnd) {
    RecordingTracker tracker;
    EXPECT_FALSE(tracker.active());
    EXPECT_TRUE(
        tracker.onEvent("capture://state", R"({"state":"recording","path":"/r/lumra-1.wav","pausedMs":0})"));
    EXPECT_EQ(tracker.phase(), RecordingPhase::Recording);
    EXPECT_EQ(tracker.path(), "/r/lumra-1.wav");
    EXPECT_TRUE(
        tracker.onEvent("capture://state", R"({"state":"paused","path":"/r/lumra-1.wav","pausedMs":5})"));
    EXPECT_FALSE(
        tracker.onEvent("capture://state", R"({"state":"paused","path":"/r/lumra-1.wav","pausedMs":9})"));
    EXPECT_TRUE(
        tracker.onEvent("capture://state", R"({"state":"stopping","path":"/r/lumra-1.wav","pausedMs":9})"));
    EXPECT_TRUE(tracker.active());
    EXPECT_TRUE(
        tracker.onEvent("capture://ended", R"({"path":"/r/lumra-1.wav","how":"died","message":"x"})"));
    EXPECT_EQ(tracker.phase(), RecordingPhase::Idle);
    EXPECT_EQ(tracker.path(), "");
    EXPECT_FALSE(tracker.onEvent("capture://ended", R"({"path":"/r/lumra-1.wav","how":"finished"})"));
}

TEST(RecordingTracker, IgnoresOtherEventsAndMalformedPayloads) {
    RecordingTracker tracker;
    tracker.onEvent("capture://state", R"({"state":"recording","path":"/r/a.wav"})");
    for (const auto& [event, payload] : std::vector<std::pair<const char*, const char*>>{
             {"capture://level", R"({"source":"mic","peak":-3,"rms":-20})"},
             {"capture://state", "not json"},
             {"capture://state", R"(["stopping"])"},
             {"capture://state", R"({"state":"exploded"})"},
             {"capture://state", R"({"state":7})"},
             {"capture://ended", "[]"},
             {"watch://event", R"({"event":"capture-ended","id":1})"},
         }) {
        EXPECT_FALSE(tracker.onEvent(event, payload)) << event << " " << payload;
        EXPECT_EQ(tracker.phase(), RecordingPhase::Recording) << event << " " << payload;
    }
}

}  // namespace
}  // namespace lumra::desktop::shell
