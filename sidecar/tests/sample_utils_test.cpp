/*
 * Checks the level and normalisation helpers: peak and clip percentage, the mean square, the
 * blockwise accumulators MeanSquare and PairLevelsAccumulator, levelsOfPair over two tracks and
 * their sum, and normalizeInPlace with its stderr log lines. Most checks compare two ways of
 * computing a figure by exact equality, so any change in the order or rounding of the sums shows
 * up here. Inputs are fixed ramps and patterns, with NaNs and empty buffers placed to reach the
 * edge cases.
 */
#include "audio/sample_utils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumra {
namespace {

// A ramp from -0.5 up to 0.499 that restarts every 1000 samples, so values stay inside full scale.
std::vector<float> ramp(size_t n) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(i % 1000) * 0.001f - 0.5f;
    return x;
}

// The figures of a track taken in blocks of awkward sizes are those of the whole buffer, bit for bit: the
// canceller's energy check and the normalisation read them from tracks that are never held whole.
TEST(BlockwiseFigures, MatchTheWholeBuffer) {
    std::vector<float> a = ramp(10003), b = ramp(7001);
    // b is shorter than a and reshaped with a small sawtooth added, so the pair's sum differs from
    // either track.
    for (size_t i = 0; i < b.size(); ++i) b[i] = 0.9f * b[i] * b[i] + static_cast<float>(i % 7) * 1e-3f;
    // A full-scale sample where b still overlaps, so the clipped counts of a and of the sum are
    // not zero.
    a[5000] = 1.0f;
    for (size_t first : {size_t{1}, size_t{3}, size_t{4}, size_t{4099}}) {
        MeanSquare m(a.size());
        PairLevelsAccumulator levels;
        // Block sizes change on every step as step*3 mod 4100 plus 1: starting from 1 they run 1,
        // 4, 13, 40, 121, 364, 1093, 3280, then wrap to 1642. The last block is cut to what is
        // left.
        for (size_t at = 0, step = first; at < a.size(); at += step, step = step * 3 % 4100 + 1) {
            const size_t n = std::min(step, a.size() - at);
            m.add(std::span<const float>(a).subspan(at, n));
            // Past b's end, b contributes an empty span (offset 0, length 0), so the accumulator
            // sees a alone for the rest of the buffer.
            const size_t inB = at < b.size() ? std::min(n, b.size() - at) : 0;
            levels.add(std::span<const float>(a).subspan(at, n),
                       std::span<const float>(b).subspan(at < b.size() ? at : 0, inB));
        }
        // Exact equality, not a tolerance: the blockwise result must round exactly as the
        // whole-buffer one does.
        EXPECT_EQ(m.value(), meanSquare(a)) << first;
        const PairLevels whole = levelsOfPair(a, b);
        EXPECT_EQ(levels.levels().sum.peak, whole.sum.peak) << first;
        EXPECT_EQ(levels.levels().sum.clipped, whole.sum.clipped) << first;
        EXPECT_EQ(levels.levels().sum.count, whole.sum.count) << first;
        EXPECT_EQ(levels.levels().b.count, whole.b.count) << first;
    }
}

// Peak is the largest magnitude with NaNs skipped. In {1.0, -0.999, 0.5, 0.0} two of four samples
// count as clipped, giving 50, while -0.9989 does not count. An empty buffer gives 0 for both.
TEST(LevelStatistics, PeakAndClipPercentage) {
    struct Case {
        std::vector<float> x;
        float peak, clip;
    };
    const Case cases[] = {
        {{-0.7f, 0.5f}, 0.7f, 0.0f},
        {{}, 0.0f, 0.0f},
        {{1.0f, -0.999f, 0.5f, 0.0f}, 1.0f, 50.0f},
        {{NAN, 0.25f, NAN, -0.9989f}, 0.9989f, 0.0f},
        {{-2.0f}, 2.0f, 100.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(peak(c.x), c.peak);
        EXPECT_EQ(clipPct(c.x), c.clip);
    }
}

// The one-pass figures of two tracks and their sum agree with peak and clipPct of each, whatever the lengths
// (lanes of eight, the tail, the longer track alone beyond the shorter one).
TEST(LevelStatistics, PairOfTracksAndTheirSumInOnePass) {
    // Values span -scale to scale, since (i*37)%101 runs 0..100 and /50 gives 0..2. A NaN goes at
    // nanAt when that index is inside the track, and 99 places none in the short tracks.
    auto track = [](std::size_t n, float scale, std::size_t nanAt) {
        std::vector<float> x(n);
        for (std::size_t i = 0; i < n; ++i) x[i] = scale * static_cast<float>((i * 37) % 101) / 50.0f - scale;
        if (nanAt < n) x[nanAt] = NAN;
        return x;
    };
    struct Case {
        const char* label;
        std::vector<float> a, b;
    };
    const Case cases[] = {
        {"equal lengths", track(64, 0.6f, 99), track(64, 0.5f, 99)},
        {"a longer, with a tail and a NaN", track(83, 1.2f, 5), track(21, 0.7f, 99)},
        {"b longer, its peak past a's end", track(3, 0.1f, 99), track(30, 1.0f, 29)},
        {"one empty", {}, track(13, 0.9f, 99)},
        {"both empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The reference sum adds the two tracks sample by sample over the shorter length and
        // copies the longer track alone beyond it.
        std::vector<float> sum(std::max(c.a.size(), c.b.size()), 0.0f);
        for (std::size_t i = 0; i < c.a.size(); ++i) sum[i] = c.a[i];
        for (std::size_t i = 0; i < c.b.size(); ++i) sum[i] = i < c.a.size() ? c.a[i] + c.b[i] : c.b[i];
        const PairLevels levels = levelsOfPair(c.a, c.b);
        const std::pair<const Levels*, const std::vector<float>*> expected[] = {
            {&levels.a, &c.a}, {&levels.b, &c.b}, {&levels.sum, &sum}};
        for (const auto& [got, x] : expected) {
            EXPECT_EQ(got->count, x->size());
            EXPECT_EQ(got->peak, peak(*x));
            EXPECT_EQ(got->clipPct(), clipPct(*x));
        }
    }
}

TEST(MeanSquare, StaysAccurateOverLongBuffers) {
    // Ten minutes at 48 kHz: a float running sum drifts by several percent here.
    std::vector<float> x(28'800'000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = (i % 2 ? 0.3f : -0.3f);
    // Alternating ±0.3 has a mean square of exactly 0.09, so the tolerance measures only
    // accumulation error over 28.8 million samples.
    EXPECT_NEAR(meanSquare(x), 0.09f, 1e-7f);
    // An empty buffer gives 0, and a single NaN makes the result NaN.
    EXPECT_EQ(meanSquare({}), 0.0f);
    const std::vector<float> withNan = {1.0f, NAN};
    EXPECT_TRUE(std::isnan(meanSquare(withNan)));
}

// The cases show the arguments as target peak 0.95, gain cap 12 and floor 0.002. A peak at or
// below the floor is left as it is and logged. A gain within 0.001 of 1 changes nothing and logs
// nothing. Otherwise the buffer is scaled by min(12, 0.95/peak): peak 0.05 gives 19, capped to 12,
// so 0.600, and peak 2 gives 0.475, printed as 0.47.
TEST(NormalizeInPlace, GainsAndLogLines) {
    struct Case {
        const char* label;
        float peakIn;
        float expectedGain;  // 1 when the buffer must stay as it is
        const char* log;
    };
    const Case cases[] = {
        {"below the floor", 0.001f, 1.0f,
         "lumra-capture: normalize: peak 0.0010 below floor — leaving as-is\n"},
        {"at the floor", 0.002f, 1.0f, "lumra-capture: normalize: peak 0.0020 below floor — leaving as-is\n"},
        {"gain limited to 12", 0.05f, 12.0f, "lumra-capture: normalize: peak 0.0500 × gain 12.00 → 0.600\n"},
        {"already at target", 0.95f, 1.0f, ""},
        {"within 0.001 of unity", 0.9505f, 1.0f, ""},
        {"too loud", 2.0f, 0.475f, "lumra-capture: normalize: peak 2.0000 × gain 0.47 → 0.950\n"},
    };
    for (const Case& c : cases) {
        // The peak is peakIn at index 2, with smaller samples of both signs around it.
        std::vector<float> x = {0.0f, c.peakIn * 0.5f, -c.peakIn, c.peakIn * 0.25f};
        const std::vector<float> before = x;
        testing::internal::CaptureStderr();
        normalizeInPlace(x, 0.95f, 12.0f, 0.002f);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log) << c.label;
        for (size_t i = 0; i < x.size(); ++i) {
            const float gain = c.expectedGain == 1.0f ? 1.0f : std::min(12.0f, 0.95f / c.peakIn);
            float want = gain * before[i];
            if (c.expectedGain == 1.0f) want = before[i];
            // The expected samples are the scaled input clamped to [-1, 1].
            EXPECT_EQ(x[i], std::max(-1.0f, std::min(1.0f, want))) << c.label << " sample " << i;
        }
    }
}

TEST(NormalizeInPlace, LimitsToFullScaleAndLeavesEmptyBuffersSilent) {
    // Peak 0.1 gives a gain of 9.5, under the cap, so the buffer is scaled and the NaN sample goes
    // through the same clamp.
    std::vector<float> x = {0.1f, -0.1f, NAN, 0.0f};
    testing::internal::CaptureStderr();
    normalizeInPlace(x, 0.95f, 12.0f, 0.002f);
    // The log text is drained here and not checked.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(x[2], 1.0f);  // a NaN product becomes full scale
    for (float v : x) EXPECT_TRUE(v >= -1.0f && v <= 1.0f);

    std::vector<float> empty;
    testing::internal::CaptureStderr();
    normalizeInPlace(empty, 0.95f, 12.0f, 0.002f);
    // An empty buffer is left empty and writes no log line.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace lumra
