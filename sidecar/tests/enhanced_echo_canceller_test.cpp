#include "audio/enhanced_echo_canceller.h"

#include "audio/fractional_read.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "test_support.h"

namespace lumra {
namespace {

constexpr double kRate = 48000.0;
constexpr size_t kSecond = 48000;

// A room: direct path and three reflections, on a path whose delay (in samples) moves with time (seconds), as
// a live one does.
std::vector<float> echoAlong(const std::vector<float>& far, const std::function<double(double)>& delay) {
    const std::pair<double, float> taps[] = {{0, 0.5f}, {311, 0.25f}, {1187, -0.15f}, {2900, 0.08f}};
    std::vector<float> echo(far.size(), 0.0f);
    for (size_t t = 0; t < far.size(); ++t) {
        for (const auto& [lag, gain] : taps) {
            // What leaves the loudspeaker at t - lag left the system track delay(t - lag) earlier.
            const double leaves = static_cast<double>(t) - lag;
            const double p = leaves - delay(leaves / kRate);
            const auto i = static_cast<int64_t>(std::floor(p));
            if (i < 0 || i + 1 >= static_cast<int64_t>(far.size())) continue;
            const auto f = static_cast<float>(p - static_cast<double>(i));
            echo[t] +=
                gain * ((1.0f - f) * far[static_cast<size_t>(i)] + f * far[static_cast<size_t>(i) + 1]);
        }
    }
    return echo;
}

// The room at `delay` samples; the microphone's clock runs `ppm` fast, so the delay grows by that fraction of
// the elapsed time.
std::vector<float> echoOf(const std::vector<float>& far, double delay, double ppm) {
    return echoAlong(far, [&](double seconds) { return delay + ppm * 1e-6 * seconds * kRate; });
}

// The far end speaking in `spans` (seconds), silent elsewhere.
std::vector<float> speaking(const std::vector<float>& voice,
                            const std::vector<std::pair<double, double>>& spans) {
    std::vector<float> out(voice.size(), 0.0f);
    for (const auto& [from, to] : spans)
        for (size_t i = static_cast<size_t>(from * kRate);
             i < std::min(out.size(), static_cast<size_t>(to * kRate)); ++i)
            out[i] = voice[i];
    return out;
}

double energy(const std::vector<float>& x, size_t begin, size_t end) {
    double sum = 0;
    for (size_t i = begin; i < end; ++i) sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

double db(double ratio) {
    return 10.0 * std::log10(ratio);
}

class EnhancedEchoCancellerTest : public testing::Test {
  protected:
    void SetUp() override { std::filesystem::remove(logPath()); }
    static std::string logPath() { return std::string(std::getenv("HOME")) + "/.lumra-aec.log"; }
    std::vector<float> run(const std::vector<float>& mic, const std::vector<float>& ref,
                           double rate = kRate) {
        testing::internal::CaptureStderr();
        std::vector<float> out = ec.process(mic, ref, rate);
        stderrText = testing::internal::GetCapturedStderr();
        return out;
    }

    EnhancedEchoCanceller ec;
    std::string stderrText;
};

TEST_F(EnhancedEchoCancellerTest, RemovesDelayedDriftingEchoAndKeepsTheNearEnd) {
    struct Case {
        const char* label;
        double delay;      // samples
        double ppm;        // clock drift
        size_t nearFrom;   // the near end talks from this sample on (never when beyond the end)
        double minEchoDb;  // echo reduction where the far end talks alone, from the second second on
    };
    const Case cases[] = {
        {"pure delay 2000", 2000, 0, 6 * kSecond, 35},
        {"delay 6000, drift 300 ppm", 6000, 300, 6 * kSecond, 35},
        {"double talk from 3 s, delay 2000, drift 50 ppm", 2000, 50, 3 * kSecond, 25},
    };
    const std::vector<float> far = test::lowNoise(6 * kSecond, 1);
    const std::vector<float> near = test::lowNoise(6 * kSecond, 7);
    for (const Case& c : cases) {
        std::vector<float> mic = echoOf(far, c.delay, c.ppm);
        std::vector<float> nearPart(mic.size(), 0.0f);
        for (size_t i = c.nearFrom; i < mic.size(); ++i) mic[i] += nearPart[i] = near[i];
        const std::vector<float> out = run(mic, far);
        ASSERT_EQ(out.size(), mic.size()) << c.label;

        const EnhancedEchoReport& r = ec.report();
        ASSERT_TRUE(r.applied && r.track) << c.label << "\n" << stderrText;
        EXPECT_EQ(r.track->pieces().size(), 1u) << c.label;
        const double middle = static_cast<double>(mic.size()) / 2;
        EXPECT_NEAR(r.track->at(middle), c.delay + c.ppm * 1e-6 * middle, 2.0) << c.label;
        ASSERT_TRUE(r.track->drift(2.0 * kRate)) << c.label;
        EXPECT_NEAR(*r.track->drift(2.0 * kRate) * 1e6, c.ppm, 5.0) << c.label;
        const double reduction = db(energy(mic, kSecond, c.nearFrom) / energy(out, kSecond, c.nearFrom));
        EXPECT_GE(reduction, c.minEchoDb) << c.label;

        if (c.nearFrom < mic.size()) {
            // The near end's share of the output: its level along the clean near end, and the correlation.
            double so = 0, ss = 0, oo = 0;
            for (size_t i = c.nearFrom; i < mic.size(); ++i) {
                so += static_cast<double>(out[i]) * nearPart[i];
                ss += static_cast<double>(nearPart[i]) * nearPart[i];
                oo += static_cast<double>(out[i]) * out[i];
            }
            EXPECT_GT(20.0 * std::log10(so / ss), -1.0) << c.label;
            EXPECT_GT(so / std::sqrt(ss * oo), 0.98) << c.label;
        }
    }
}

TEST_F(EnhancedEchoCancellerTest, DiagnosticsLineOnStandardErrorAndInTheLog) {
    const std::vector<float> far = test::lowNoise(4 * kSecond, 3);
    run(echoOf(far, 2400, 0), far);
    ASSERT_EQ(stderrText.rfind("lumra-capture: [aec] enhanced applied=yes delayMs=50.0 driftPpm=", 0), 0u)
        << stderrText;
    EXPECT_NE(stderrText.find(" echoReduction="), std::string::npos) << stderrText;
    EXPECT_EQ(test::readBytes(logPath()), stderrText.substr(std::string("lumra-capture: ").size()));
}

TEST_F(EnhancedEchoCancellerTest, LeavesTheMicrophoneAloneWithoutAnEcho) {
    const std::vector<float> mic = test::lowNoise(3 * kSecond, 5);
    struct Case {
        const char* label;
        std::vector<float> ref;
        double rate;
        std::string line;  // "" = no diagnostics line at all
    };
    const Case cases[] = {
        {"unrelated reference", test::lowNoise(3 * kSecond, 11), kRate,
         "applied=no(no echo found) delayMs=none"},
        {"silent reference", std::vector<float>(3 * kSecond, 0.0f), kRate, "applied=no(no echo found)"},
        {"reference shorter than two blocks", std::vector<float>(2047, 0.1f), kRate, ""},
        {"zero rate", mic, 0.0, ""},
        {"NaN rate", mic, NAN, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(mic, c.ref, c.rate), mic) << c.label;
        EXPECT_FALSE(ec.report().applied) << c.label;
        if (c.line.empty())
            EXPECT_EQ(stderrText, "") << c.label;
        else
            EXPECT_NE(stderrText.find(c.line), std::string::npos) << c.label << ": " << stderrText;
    }
    const std::vector<float> shortMic(mic.begin(), mic.begin() + 2047);
    EXPECT_EQ(run(shortMic, mic), shortMic);
    EXPECT_EQ(stderrText, "");
}

TEST(ReadFractional, WholeAndFractionalPositions) {
    std::vector<float> ramp(64);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) + 1.0f;
    std::vector<float> got(8);
    readFractional(ramp, -3.0, 1.0, got.data(), got.size());
    EXPECT_EQ(got, (std::vector<float>{0, 0, 0, 1, 2, 3, 4, 5}));
    readFractional(ramp, 60.0, 1.0, got.data(), got.size());
    EXPECT_EQ(got, (std::vector<float>{61, 62, 63, 64, 0, 0, 0, 0}));

    // A 1 kHz tone read at a drifting fractional position matches the tone itself there.
    const double w = 2 * M_PI * 1000.0 / kRate;
    std::vector<float> tone(4800);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(std::sin(w * static_cast<double>(i)));
    struct Case {
        double position, step;
    };
    for (const Case& c : {Case{100.37, 1.0}, Case{200.5, 0.9997}, Case{150.0, 1.0003}, Case{99.999, 1.0}}) {
        std::vector<float> out(4000);
        readFractional(tone, c.position, c.step, out.data(), out.size());
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], std::sin(w * (c.position + c.step * static_cast<double>(i))), 1e-3)
                << c.position << " step " << c.step << " at " << i;
    }
}

// Live paths: a delay that jumps (a device change), one that creeps as a loopback settling does, a far end
// that starts late, and talk over the far end from the first second. The echo goes where only the far end
// talks, the near end stays, and the figure the canceller reports is what it removed there.
TEST_F(EnhancedEchoCancellerTest, FollowsAPathThatMovesAndReportsWhatItRemoved) {
    struct Case {
        const char* label;
        std::function<double(double)> delay;  // samples, at a time in seconds
        std::vector<std::pair<double, double>> far, near;
        size_t pieces;     // of the delay track
        double minEchoDb;  // where the far end talks alone, from the first second on
    };
    const auto jump = [](double t) { return t < 3.3 ? 2000.0 : 6800.0; };
    const auto creep = [](double t) { return 2000.0 + 40.0 * (1.0 - std::exp(-t / 3.0)); };
    const auto steady = [](double) { return 3000.0; };
    const Case cases[] = {
        {"delay jumps 2000 -> 6800 samples at 3.3 s", jump, {{0, 7}}, {}, 2, 35},
        {"delay creeps by 40 samples, slower and slower", creep, {{0, 7}}, {}, 1, 35},
        {"far end silent for the first 3 s", steady, {{3, 7}}, {{0.5, 2.5}}, 1, 35},
        {"double talk from the start, then the far end alone", steady, {{0, 7}}, {{0, 3}}, 1, 30},
    };
    const std::vector<float> voice = test::lowNoise(7 * kSecond, 21);
    const std::vector<float> nearVoice = test::lowNoise(7 * kSecond, 22);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<float> far = speaking(voice, c.far);
        const std::vector<float> near = speaking(nearVoice, c.near);
        std::vector<float> mic = echoAlong(far, c.delay);
        for (size_t i = 0; i < mic.size(); ++i) mic[i] += near[i];
        const std::vector<float> out = run(mic, far);
        const EnhancedEchoReport& r = ec.report();
        ASSERT_TRUE(r.applied && r.track) << stderrText;
        EXPECT_EQ(r.track->pieces().size(), c.pieces) << stderrText;

        // Far end alone: from a second into its talk (and a quarter of a second after the near end) on.
        double micFar = 0, outFar = 0;
        const double nearEnd = c.near.empty() ? 0.0 : c.near.back().second + 0.25;
        for (size_t i = static_cast<size_t>(std::max(c.far.front().first + 1.0, nearEnd) * kRate);
             i < mic.size(); ++i)
            micFar += static_cast<double>(mic[i]) * mic[i], outFar += static_cast<double>(out[i]) * out[i];
        const double removed = db(micFar / outFar);
        EXPECT_GE(removed, c.minEchoDb);
        ASSERT_TRUE(r.echoReductionDb) << stderrText;
        // The figure is measured from the fifth second on; here that is all far end alone.
        double micLate = 0, outLate = 0;
        for (size_t i = 5 * kSecond; i < mic.size(); ++i)
            micLate += static_cast<double>(mic[i]) * mic[i], outLate += static_cast<double>(out[i]) * out[i];
        EXPECT_NEAR(*r.echoReductionDb, db(micLate / outLate), 3.0) << stderrText;

        if (!c.near.empty()) {
            double so = 0, ss = 0;
            for (size_t i = 0; i < mic.size(); ++i)
                so += static_cast<double>(out[i]) * near[i], ss += static_cast<double>(near[i]) * near[i];
            EXPECT_GT(20.0 * std::log10(so / ss), -1.0) << "the near end lost more than 1 dB";
        }
    }
}

TEST_F(EnhancedEchoCancellerTest, SaysNoneWhenTheFarEndNeverTalksAloneLongEnough) {
    // The near end talks in one-second spurts with pauses shorter than the meter's look around each of its
    // words, all the time the far end talks: no stretch tells how much echo went.
    const std::vector<float> far = speaking(test::lowNoise(6 * kSecond, 31), {{0, 6}});
    std::vector<std::pair<double, double>> spurts;
    for (double t = 0; t < 6; t += 1.3) spurts.push_back({t, t + 1.0});
    const std::vector<float> near = speaking(test::lowNoise(6 * kSecond, 32), spurts);
    std::vector<float> mic = echoAlong(far, [](double) { return 2400.0; });
    for (size_t i = 0; i < mic.size(); ++i) mic[i] += near[i];
    run(mic, far);
    ASSERT_TRUE(ec.report().track) << stderrText;
    EXPECT_FALSE(ec.report().echoReductionDb) << stderrText;
    EXPECT_NE(stderrText.find(" echoReduction=none "), std::string::npos) << stderrText;
}

// The streaming form hands out exactly the buffer form's samples, and replays them bit for bit.
TEST_F(EnhancedEchoCancellerTest, AnalyseAndReplayGiveTheSameSamplesAsProcess) {
    const std::vector<float> far = test::lowNoise(5 * kSecond, 41);
    std::vector<float> mic = echoAlong(far, [](double t) { return t < 2.5 ? 1500.0 : 4000.0; });
    const std::vector<float> whole = run(mic, far);

    SpanSource micSource(mic), farSource(far);
    std::vector<float> analysed, replayed;
    size_t calls = 0;
    testing::internal::CaptureStderr();
    EnhancedEchoCanceller streaming;
    const bool applied = streaming.analyse(micSource, farSource, kRate, [&](std::span<const float> block) {
        analysed.insert(analysed.end(), block.begin(), block.end());
        ++calls;
    });
    streaming.replay(micSource, farSource, [&](std::span<const float> block) {
        replayed.insert(replayed.end(), block.begin(), block.end());
    });
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(applied);
    EXPECT_GT(calls, 100u) << "handed out a block at a time";
    EXPECT_EQ(analysed, whole);
    EXPECT_EQ(replayed, whole);
}

}  // namespace
}  // namespace lumra
