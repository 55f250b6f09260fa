/*
 * Checks that PauseTimeline maps pause and resume times onto sample positions, given an origin
 * time and a rate. cut passes each unpaused piece of a run to a callback as (offset from the run's
 * start, count). pausedSeconds and recordingSeconds total the time up to a given moment, and an
 * open pause counts until then.
 */
#include "capture/pause_timeline.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace lumra {
namespace {

using Pieces = std::vector<std::pair<std::size_t, std::size_t>>;  // (offset, count)

// Gathers the pieces cut reports, in the order it gives them.
Pieces cutOf(const PauseTimeline& timeline, std::size_t from, std::size_t count, double rate = 1000) {
    Pieces out;
    timeline.cut(from, count, rate, [&](std::size_t offset, std::size_t n) { out.emplace_back(offset, n); });
    return out;
}

// A timeline at 1000 Hz from time 10: position p is at 10 + p / 1000 s.
TEST(PauseTimeline, CutsThePausedPositionsOutOfEveryRun) {
    PauseTimeline timeline;
    timeline.setOrigin(10.0);
    timeline.setOrigin(99.0);  // only the first origin counts
    ASSERT_TRUE(timeline.pause(11.0));
    EXPECT_FALSE(timeline.pause(11.5)) << "already paused";
    ASSERT_EQ(timeline.resume(12.5), std::optional<double>(1.5));
    EXPECT_FALSE(timeline.resume(13.0)) << "not paused";
    // The closed pause covers positions [1000, 2500) at 1000 Hz, i.e. 11.0 to 12.5 s from origin
    // 10.
    ASSERT_TRUE(timeline.pause(14.0));  // still paused: [4000, ...)

    struct Case {
        const char* label;
        std::size_t from, count;
        Pieces kept;
    };
    // Offsets are relative to from. For example, 2400 + 200 keeps [2500, 2600), reported as (100,
    // 100).
    const Case cases[] = {
        {"before the pause", 0, 500, {{0, 500}}},
        {"up to the pause", 900, 100, {{0, 100}}},
        {"across its start", 900, 200, {{0, 100}}},
        {"inside it", 1200, 100, {}},
        {"across its end", 2400, 200, {{100, 100}}},
        {"over the whole pause", 500, 3000, {{0, 500}, {2000, 1000}}},
        {"into the open pause", 3900, 500, {{0, 100}}},
        {"after the open pause began", 4100, 100, {}},
        {"nothing", 700, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(cutOf(timeline, c.from, c.count), c.kept);
    }
    // 1.5 s closed plus 1.0 s of the open pause up to 15.0 gives 2.5; the remaining 2.5 of the 5 s
    // since the origin are recording.
    EXPECT_DOUBLE_EQ(timeline.pausedSeconds(15.0), 2.5);
    EXPECT_DOUBLE_EQ(timeline.recordingSeconds(15.0), 2.5);
}

TEST(PauseTimeline, APauseBeforeTheFirstSampleCountsFromTheOrigin) {
    PauseTimeline timeline;
    ASSERT_TRUE(timeline.pause(5.0));
    // Before any origin is set, no recording time is reported.
    EXPECT_EQ(timeline.recordingSeconds(6.0), 0.0);
    timeline.setOrigin(6.0);
    ASSERT_TRUE(timeline.resume(7.0));
    // Positions from time 6 (the origin) to 7 were paused; nothing before the origin was ever recorded.
    EXPECT_EQ(cutOf(timeline, 0, 2000), (Pieces{{1000, 1000}}));
    // Only 6 to 7 counts as paused, not 5 to 7.
    EXPECT_DOUBLE_EQ(timeline.pausedSeconds(8.0), 1.0);
    EXPECT_DOUBLE_EQ(timeline.recordingSeconds(8.0), 1.0);
}

TEST(PauseTimeline, BothRatesOfOneTimeMeetAtThePosition) {
    PauseTimeline timeline;
    timeline.setOrigin(0.0);
    timeline.pause(0.5);
    timeline.resume(1.0);
    // The pause from 0.5 to 1.0 s is positions [24000, 48000) at 48000 Hz and [22050, 44100) at
    // 44100 Hz.
    EXPECT_EQ(cutOf(timeline, 0, 96000, 48000), (Pieces{{0, 24000}, {48000, 48000}}));
    EXPECT_EQ(cutOf(timeline, 0, 88200, 44100), (Pieces{{0, 22050}, {44100, 44100}}));
}

}  // namespace
}  // namespace lumra
