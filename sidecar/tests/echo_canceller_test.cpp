/*
 * Tests the echo canceller from outside: its analysis window, its lag search `bestLag`, and
 * `process`, run through a fixture that captures the stderr diagnostic line. They also check the
 * counters and per-segment delays left after a run, replay from a saved run, `formatAecLine`, and
 * the delay planner `planEchoDelays`. Signals are seeded `SelfTestNoise`, copies of it shifted by
 * a whole number of samples, or synthesized speech. `SetUp` deletes the shared log file, so each
 * test sees only the lines its own runs appended.
 */
#include "audio/echo_canceller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "audio/aec_diagnostics.h"
#include "audio/echo_delay_plan.h"
#include "audio/fractional_read.h"
#include "cli/self_test.h"
#include "test_support.h"
#include "testsupport/speech_material.h"

namespace lumra {
namespace {

// Sample rate for every run unless a case overrides it; it turns sample delays into milliseconds,
// e.g. 240 samples is 5 ms and 4800 is 100 ms.
constexpr double kRate = 48000.0;

// Discards `seed` draws before generating, so different seeds give differently aligned streams
// from the same generator; the default discards one.
std::vector<float> noise(size_t n, float amplitude, uint64_t seed = 1) {
    SelfTestNoise gen;
    for (uint64_t i = 0; i < seed; ++i) gen.nextUnit();
    return gen.noise(n, amplitude);
}

// mic[t] = gain * ref[t - delay], zero where that lies outside ref.
std::vector<float> delayed(const std::vector<float>& ref, int64_t delay, float gain) {
    // Output has the reference's length; for delay 733, out[0..732] stay 0 and out[733] = gain *
    // ref[0], while a negative delay such as -50 drops ref's first 50 samples and zero-fills the
    // last 50.
    std::vector<float> out(ref.size(), 0.0f);
    for (int64_t t = 0; t < static_cast<int64_t>(ref.size()); ++t) {
        const int64_t s = t - delay;
        if (s >= 0 && s < static_cast<int64_t>(ref.size()))
            out[static_cast<size_t>(t)] = gain * ref[static_cast<size_t>(s)];
    }
    return out;
}

class EchoCancellerTest : public testing::Test {
  protected:
    void SetUp() override {
        // The factory result is checked before it is dereferenced; ASSERT_TRUE in SetUp stops the
        // test before `ec` is used empty.
        auto created = EchoCanceller::create();
        ASSERT_TRUE(created);
        ec.emplace(std::move(*created));
        // Removing the log here lets tests compare the file's whole contents with the lines of
        // their own runs.
        std::filesystem::remove(logPath());
    }
    // Same file the canceller appends its diagnostic line to, as the diagnostics test reads it
    // back.
    static std::string logPath() { return std::string(std::getenv("HOME")) + "/.lumra-aec.log"; }
    // process() with its stderr line captured.
    std::vector<float> run(const std::vector<float>& mic, const std::vector<float>& ref,
                           double rate = kRate) {
        testing::internal::CaptureStderr();
        std::vector<float> out = ec->process(mic, ref, rate);
        // Overwritten on every call, so it holds only the latest run's line.
        stderrText = testing::internal::GetCapturedStderr();
        return out;
    }

    // Held in an optional so SetUp can fill it from the factory's result.
    std::optional<EchoCanceller> ec;
    std::string stderrText;
};

// Periodic sqrt-Hann of 1024 at hop 512: squares half a window apart sum to 1, which is what lets
// overlap-add rebuild the input exactly; at a quarter window the square is 0.5.
TEST_F(EchoCancellerTest, WindowIsPeriodicSquareRootHann) {
    const auto win = ec->window();
    ASSERT_EQ(win.size(), 1024u);
    EXPECT_EQ(win[0], 0.0f);
    EXPECT_EQ(win[512], 1.0f);
    for (size_t i = 0; i < 512; ++i)
        ASSERT_NEAR(win[i] * win[i] + win[i + 512] * win[i + 512], 1.0f, 3e-7f) << i;
    EXPECT_NEAR(win[256] * win[256], 0.5f, 1e-7f);
}

TEST_F(EchoCancellerTest, BestLagCases) {
    const std::vector<float> ref = noise(120000, 0.3f);
    struct Case {
        const char* label;
        std::vector<float> mic;
        std::vector<float> ref;
        int64_t at, window, center, radius;
        std::optional<int64_t> want;
        int64_t tolerance;
    };
    // Alternating ±0.0009 has RMS exactly 0.0009; the case below expects no lag at that level.
    std::vector<float> quiet(120000);
    for (size_t i = 0; i < quiet.size(); ++i) quiet[i] = (i % 2 ? 0.0009f : -0.0009f);
    // Each case searches lags center ± radius over `window` microphone samples starting at `at`;
    // e.g. "window later in the buffer" looks only at 100..300 and must find 240.
    const Case cases[] = {
        {"delayed 733, scaled 0.6", delayed(ref, 733, 0.6f), ref, 0, 60000, 0, 4000, 733, 3},
        {"no delay", ref, ref, 0, 60000, 0, 4000, 0, 0},
        {"microphone leads by 50", delayed(ref, -50, 1.0f), ref, 0, 60000, 0, 4000, -50, 0},
        {"window later in the buffer", delayed(ref, 240, 0.5f), ref, 50000, 60000, 200, 100, 240, 0},
        {"silent microphone", std::vector<float>(120000, 0.0f), ref, 0, 60000, 0, 4000, std::nullopt, 0},
        {"microphone RMS 0.0009", quiet, ref, 0, 60000, 0, 4000, std::nullopt, 0},
        {"silent reference", ref, std::vector<float>(120000, 0.0f), 0, 60000, 0, 4000, std::nullopt, 0},
        {"window beyond the microphone", ref, ref, 200000, 60000, 0, 4000, std::nullopt, 0},
        {"radius 0 at the true lag", delayed(ref, 733, 0.6f), ref, 0, 60000, 733, 0, 733, 0},
        {"radius 0 away from the peak", delayed(ref, 733, 0.6f), ref, 0, 60000, 0, 0, std::nullopt, 0},
        {"negative radius", ref, ref, 0, 60000, 0, -1, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const auto got = ec->bestLag(c.mic, c.ref, c.at, c.window, c.center, c.radius);
        // Presence is compared first so a missing lag is never dereferenced.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.label;
        if (got) {
            // Only the scaled, delayed case allows 3 samples of slack; every other found lag must
            // be exact.
            EXPECT_LE(std::llabs(*got - *c.want), c.tolerance) << c.label << ": " << *got;
        }
    }
}

// Inputs shorter than one 1024-sample window or a zero or NaN rate give back the microphone
// untouched, print nothing and create no log.
TEST_F(EchoCancellerTest, InputGuardReturnsMicrophoneWithoutReport) {
    const std::vector<float> mic = noise(4096, 0.3f);
    struct Case {
        const char* label;
        size_t micLength, refLength;
        double rate;
    };
    const Case cases[] = {{"short microphone", 1023, 4096, kRate},
                          {"short reference", 4096, 1023, kRate},
                          {"zero rate", 4096, 4096, 0.0},
                          {"NaN rate", 4096, 4096, NAN}};
    for (const Case& c : cases) {
        // Both inputs are slices of the same noise, cut to each case's lengths.
        const std::vector<float> m(mic.begin(), mic.begin() + static_cast<long>(c.micLength));
        const std::vector<float> r(mic.begin(), mic.begin() + static_cast<long>(c.refLength));
        EXPECT_EQ(run(m, r, c.rate), m) << c.label;
        EXPECT_EQ(stderrText, "") << c.label;
    }
    EXPECT_FALSE(test::exists(logPath()));
}

// With no far end the canceller does only analysis and overlap-add, so the output is the
// microphone apart from the first 512 samples, where a single window covers each sample.
TEST_F(EchoCancellerTest, SilentReferenceReconstructsTheMicrophone) {
    const std::vector<float> mic = noise(30000, 0.3f);
    const std::vector<float> out = run(mic, std::vector<float>(20000, 0.0f));
    ASSERT_EQ(out.size(), mic.size());
    const auto win = ec->window();
    // win[0] is 0, so the first sample vanishes; at 256 only one window contributes, scaling by
    // its square, 0.5.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(out[256], mic[256] * win[256] * win[256], 1e-6f);
    for (size_t i = 512; i < mic.size(); ++i) ASSERT_NEAR(out[i], mic[i], 2e-6f) << i;
    const EchoCounters c = ec->counters();
    // One frame per 512-sample hop, rounded up: (30000 + 511) / 512 = 59.
    EXPECT_EQ(c.dFrames, (30000 + 511) / 512);
    EXPECT_EQ(c.dFarEnd, 0);
    EXPECT_EQ(c.dActive, 0);
    EXPECT_EQ(c.dCohSum, 0.0f);
    EXPECT_EQ(c.dCohMax, 0.0f);
    // A silent reference still counts as applied; the zero counters print as 0% and 0.00.
    EXPECT_NE(stderrText.find("applied=yes"), std::string::npos);
    EXPECT_NE(stderrText.find("farEnd=0% engaged=0% cohMean=0.00 cohMax=0.00"), std::string::npos);
}

TEST_F(EchoCancellerTest, SuppressesEchoAndKeepsNearEndSpeech) {
    const std::vector<float> far = noise(96000, 0.5f);
    // Echo at zero delay and half level; the double-talk copy adds a 1 kHz sine (6283.185 / 48000
    // is 2π·1000 / 48000 per sample) at amplitude 0.5.
    const std::vector<float> echo = delayed(far, 0, 0.5f);
    std::vector<float> doubleTalk = echo;
    for (size_t i = 0; i < doubleTalk.size(); ++i)
        doubleTalk[i] += 0.5f * std::sin((static_cast<float>(i) * 6283.185f) / 48000.0f);
    auto rmsRatio = [](const std::vector<float>& out, const std::vector<float>& in) {
        double a = 0, b = 0;
        // Measures 20000..86000 only, away from the ends.
        for (size_t i = 20000; i < 86000; ++i) {
            a += double(out[i]) * out[i];
            b += double(in[i]) * in[i];
        }
        return std::sqrt(a / b);
    };
    // Echo alone must fall below half its RMS, while with the sine present more than half must
    // remain.
    EXPECT_LT(rmsRatio(run(echo, far), echo), 0.5);
    // The far-end noise never stops, so every frame counts as far-end.
    EXPECT_EQ(ec->counters().dFarEnd, ec->counters().dFrames);
    EXPECT_GT(ec->counters().dActive, 0);
    EXPECT_GT(rmsRatio(run(doubleTalk, far), doubleTalk), 0.5);
}

TEST_F(EchoCancellerTest, OutputLengthFollowsTheMicrophone) {
    const std::vector<float> mic = noise(5000, 0.3f);
    // References shorter than, equal to and longer than the microphone.
    for (size_t refLength : {1024u, 5000u, 20000u}) {
        const std::vector<float> ref = noise(refLength, 0.3f, 3);
        EXPECT_EQ(run(mic, ref).size(), mic.size()) << refLength;
    }
}

TEST_F(EchoCancellerTest, NonFiniteMicrophoneIsReturnedAsItCameAndReportedReverted) {
    std::vector<float> mic = noise(8192, 0.3f);
    // One NaN sample makes the whole run fall back to the input.
    mic[3000] = NAN;
    const std::vector<float> out = run(mic, noise(8192, 0.3f, 5));
    ASSERT_EQ(out.size(), mic.size());
    EXPECT_TRUE(std::isnan(out[3000]));
    // NaN never equals itself, so its index is skipped and checked with isnan above.
    for (size_t i = 0; i < mic.size(); ++i)
        if (i != 3000) {
            ASSERT_EQ(out[i], mic[i]) << i;
        }
    EXPECT_NE(stderrText.find("[aec] applied=no(reverted) "), std::string::npos) << stderrText;
}

TEST_F(EchoCancellerTest, SegmentPlanFollowsTheDelay) {
    // 25 s: three segments. The far end is delayed by 240 samples; the microphone is silent in the second
    // segment, whose estimate fails and keeps the first segment's delay.
    const size_t length = 25 * 48000;
    // 25 s is 1,200,000 samples, so segments start at 0, 480000 and 960000, 10 s apart.
    const std::vector<float> far = noise(length, 0.3f);
    std::vector<float> mic = delayed(far, 240, 0.5f);
    // Silences exactly the second segment.
    std::fill(mic.begin() + 480000, mic.begin() + 960000, 0.0f);
    run(mic, far);
    const std::vector<Seg> want = {{0, 240}, {480000, 240}, {960000, 240}};
    EXPECT_EQ(ec->segments(), want);
    // 240 samples at 48 kHz is 5 ms in each segment.
    EXPECT_NE(stderrText.find("delayMs=[5,5,5]"), std::string::npos) << stderrText;

    // Without any microphone signal every segment falls back to 0.
    run(std::vector<float>(length, 0.0f), far);
    const std::vector<Seg> silent = {{0, 0}, {480000, 0}, {960000, 0}};
    EXPECT_EQ(ec->segments(), silent);
    // With a silent microphone the level change prints as 0.0 dB rather than a logarithm of zero.
    EXPECT_NE(stderrText.find("micΔ=0.0dB"), std::string::npos) << stderrText;
}

TEST_F(EchoCancellerTest, ThreadedAndSingleThreadedRunsAgreeExactly) {
    // 2,160,000 samples over 480000 per segment is 4.5, rounded up to five segments.
    const size_t length = 45 * 48000;  // five segments
    const std::vector<float> far = noise(length, 0.3f);
    std::vector<float> mic = delayed(far, 300, 0.4f);
    const std::vector<float> near = noise(length, 0.1f, 11);
    // Near-end noise is added in seconds 0, 3, 6 and so on, giving double talk in some frames.
    for (size_t i = 0; i < length; ++i) mic[i] += (i / 48000) % 3 == 0 ? near[i] : 0.0f;

    // Worker limit 0 against 2: output samples and even the float coherence sum must match
    // exactly, so results may not depend on how work is split.
    ec->setWorkerLimit(0);
    const std::vector<float> single = run(mic, far);
    const EchoCounters c1 = ec->counters();
    const std::vector<Seg> s1 = ec->segments();
    ec->setWorkerLimit(2);
    const std::vector<float> threaded = run(mic, far);
    const EchoCounters c2 = ec->counters();
    EXPECT_EQ(single, threaded);
    EXPECT_EQ(s1, ec->segments());
    EXPECT_EQ(s1.size(), 5u);
    EXPECT_EQ(c1.dFrames, c2.dFrames);
    EXPECT_EQ(c1.dFarEnd, c2.dFarEnd);
    EXPECT_EQ(c1.dActive, c2.dActive);
    EXPECT_EQ(c1.dCohSum, c2.dCohSum);

    // Replayed segment by segment from the averages kept at each segment's start, on any number of threads,
    // the cleaned track comes out again bit for bit.
    SpanSource micSource(mic), farSource(far);
    for (size_t workers : {0u, 3u}) {
        ec->setWorkerLimit(workers);
        std::vector<float> replayed;
        // Replay hands out the cleaned track in blocks, joined here in order.
        ec->replay(micSource, farSource,
                   [&](std::span<const float> b) { replayed.insert(replayed.end(), b.begin(), b.end()); });
        EXPECT_EQ(replayed, single) << workers << " workers";
    }
}

TEST_F(EchoCancellerTest, DiagnosticsLineGoesToStderrAndIsAppendedToTheLog) {
    const std::vector<float> mic = noise(8192, 0.3f);
    run(mic, noise(8192, 0.3f, 9));
    const std::string first = stderrText;
    // stderr lines start with the 15-character "lumra-capture: "; the log gets the same line
    // without it.
    ASSERT_EQ(first.rfind("lumra-capture: [aec] applied=", 0), 0u) << first;
    EXPECT_EQ(test::readBytes(logPath()), first.substr(std::string("lumra-capture: ").size()));
    run(mic, noise(8192, 0.3f, 9));
    // The second run's line is appended after the first, not written over it.
    EXPECT_EQ(test::readBytes(logPath()), first.substr(15) + stderrText.substr(15));
    // Private to the user, also when an older version left it readable to others.
    struct stat info {};
    ASSERT_EQ(::stat(logPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ::chmod(logPath().c_str(), 0644);
    run(mic, noise(8192, 0.3f, 9));
    ASSERT_EQ(::stat(logPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Checks the line format by hand. Delays are whole milliseconds, e.g. 241 samples gives 5.02,
// printed 5. Percentages and cohMean are over all frames, e.g. 40 / 100 gives 0.40. micΔ is
// 10·log10(b / a), e.g. 0.001 / 0.01 gives -10.0 dB and 0.05 / 0.01 gives 7.0 dB.
TEST(FormatAecLine, Table) {
    const std::vector<Seg> four = {{0, 240}, {480000, 240}, {960000, 241}, {1440000, 0}};
    std::vector<Seg> ten;
    // Segment i is at i ms (i * 48 samples); the line lists only the first six.
    for (int64_t i = 0; i < 10; ++i) ten.push_back({i * 480000, i * 48});
    struct Case {
        const char* label;
        std::vector<Seg> segs;
        bool applied;
        EchoCounters counters;
        float a, b;
        const char* line;
    };
    const Case cases[] = {
        {"four segments",
         four,
         true,
         {100, 50, 25, 40.0f, 0.9f},
         0.01f,
         0.001f,
         "[aec] applied=yes delayMs=[5,5,5,0] frames=100 farEnd=50% engaged=25% cohMean=0.40 cohMax=0.90 "
         "micΔ=-10.0dB"},
        {"ten segments list six",
         ten,
         true,
         {3, 1, 1, 1.0f, 1.0f},
         1.0f,
         1.0f,
         "[aec] applied=yes delayMs=[0,1,2,3,4,5] frames=3 farEnd=33% engaged=33% cohMean=0.33 cohMax=1.00 "
         "micΔ=0.0dB"},
        {"reverted and louder",
         four,
         false,
         {8, 8, 8, 8.0f, 1.0f},
         0.01f,
         0.05f,
         "[aec] applied=no(reverted) delayMs=[5,5,5,0] frames=8 farEnd=100% engaged=100% cohMean=1.00 "
         "cohMax=1.00 "
         "micΔ=7.0dB"},
        {"no frames",
         {},
         true,
         {},
         0.0f,
         0.0f,
         "[aec] applied=yes delayMs=[] frames=0 farEnd=0% engaged=0% cohMean=0.00 cohMax=0.00 micΔ=0.0dB"},
        {"silent microphone",
         four,
         true,
         {8, 0, 0, 0.0f, 0.0f},
         1e-12f,
         0.5f,
         "[aec] applied=yes delayMs=[5,5,5,0] frames=8 farEnd=0% engaged=0% cohMean=0.00 cohMax=0.00 "
         "micΔ=0.0dB"},
        {"printf rounding: half to even, negative zero",
         {{0, 120}},
         true,
         {8, 1, 5, 0.0f, 0.0f},
         1.0f,
         0.99999f,
         "[aec] applied=yes delayMs=[2] frames=8 farEnd=12% engaged=62% cohMean=0.00 cohMax=0.00 "
         "micΔ=-0.0dB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatAecLine(c.segs, kRate, c.applied, c.counters, c.a, c.b), c.line) << c.label;
}

// Speech (espeak-ng's far-end voice, sentence after sentence with short pauses) for `seconds`.
std::vector<float> farSpeech(double seconds) {
    // Silence comes back if the speech cannot be made; the test using it asserts that speech is
    // present.
    const material::Interpolator interpolator;
    auto sentences = material::speechOf(test::scratchPath("speech"), "far", material::kFarVoice,
                                        material::kFarSentences, interpolator);
    std::vector<float> out(static_cast<size_t>(seconds * kRate), 0.0f);
    if (!sentences.ok()) return out;
    size_t t = 0;
    for (size_t k = 0; t < out.size(); ++k) {
        const std::vector<float>& s = sentences.value()[k % sentences.value().size()];
        for (size_t i = 0; i < s.size() && t + i < out.size(); ++i) out[t + i] = s[i];
        // Each sentence is followed by 0.3 s (14400 samples) of silence, and the sentences repeat
        // until the buffer is full.
        t += s.size() + static_cast<size_t>(0.3 * kRate);
    }
    return out;
}

std::vector<int64_t> delaysOf(const std::vector<Seg>& segs) {
    std::vector<int64_t> out;
    for (const Seg& s : segs) out.push_back(s.delay);
    return out;
}

// Delays that are plainly wrong are mended; the table's echoes are all at delays the plan must find.
TEST_F(EchoCancellerTest, PlainlyWrongSegmentDelaysAreMended) {
    // Speech whose segments start and end in the middle of a sentence, echoed 100 ms late by a microphone
    // whose clock runs 50 ppm fast (the drift spreads the echo's peak): the cuts through both tracks made the
    // plan take lag 0 for the second segment and after it.
    std::vector<float> speech = farSpeech(25);
    // Requires speech energy across the first segment boundary at 10 s, so the case really cuts
    // through a sentence.
    double atCut = 0;
    for (size_t i = static_cast<size_t>(9.95 * kRate); i < static_cast<size_t>(10.05 * kRate); ++i)
        atCut += static_cast<double>(speech[i]) * speech[i];
    ASSERT_GT(atCut, 1e-3) << "no speech where the first segment ends (is espeak-ng installed?)";
    std::vector<float> cutMic(speech.size());
    // Reads from 4800 samples before the start (zeros there), which puts the echo 100 ms late,
    // with the small step shortfall spreading its peak.
    readFractional(speech, -4800.0, 1.0 - 50e-6, cutMic.data(), cutMic.size());
    for (float& v : cutMic) v *= 0.5f;

    // The far end silent for the first 12 s, heard 500 ms late: beyond what later segments search around 0.
    std::vector<float> late = noise(30 * 48000, 0.3f, 5);
    // Nothing from the far end until 12 s, so the first segment (0 to 10 s) has no estimate, and
    // the echo is 24000 samples (500 ms) late.
    std::fill(late.begin(), late.begin() + 12 * 48000, 0.0f);

    // The far end's speech starting at 8 s, heard 120 ms late, after the near end talked from 1 s to 6 s: the
    // first estimate rests on the first segment's last 2 s.
    std::vector<float> starting = speech;
    std::fill(starting.begin(), starting.begin() + 8 * 48000, 0.0f);
    std::vector<float> startingMic(starting.size());
    readFractional(starting, -5760.0, 1.0 - 50e-6, startingMic.data(), startingMic.size());
    // Near-end speech taken from 15 s is laid at half level into 1 to 6 s of this microphone.
    for (size_t i = 0; i < 5 * 48000; ++i) startingMic[48000 + i] += 0.5f * speech[15 * 48000 + i];

    // Heard 100 ms late, except in the second segment, where a far stronger copy comes 250 ms late.
    const std::vector<float> steady = noise(30 * 48000, 0.3f, 6);
    std::vector<float> lone = delayed(steady, 4800, 0.5f);
    const std::vector<float> odd = delayed(steady, 12000, 2.0f);
    // Only the second segment hears the stronger copy 12000 samples late; the expected plan keeps
    // 4800 there.
    for (size_t i = 480000; i < 960000; ++i) lone[i] = odd[i];

    struct Case {
        const char* label;
        std::vector<float> mic, reference;
        std::vector<int64_t> want;
        int64_t tolerance;
    };
    const Case cases[] = {
        {"cuts through speech", cutMic, speech, {4800, 4800, 4800}, 150},
        {"no estimate in the first segment", delayed(late, 24000, 0.5f), late, {24000, 24000, 24000}, 0},
        {"the far end starting late in the first segment", startingMic, starting, {5760, 5760, 5760}, 150},
        {"a lone delay between agreeing neighbours", lone, steady, {4800, 4800, 4800}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SpanSource mic(c.mic), reference(c.reference);
        std::vector<PhatCorrelator> pool;
        pool.push_back(*PhatCorrelator::create());
        const EchoDelayPlan plan = planEchoDelays(mic, reference, kRate, pool, 2);
        const std::vector<int64_t> got = delaysOf(plan.segments);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.want[i], c.tolerance) << "segment " << i;
        // With no delay change inside a segment, the runs are the segments themselves.
        EXPECT_EQ(plan.runs, plan.segments);
    }
}

TEST_F(EchoCancellerTest, AChangeOfDelayIsFollowedFromWhereItHappened) {
    // Heard 100 ms late until 14 s, 300 ms late after: the second segment's estimate is the later delay,
    // which holds from 14 s on, and its first four seconds keep the first delay.
    const std::vector<float> far = noise(30 * 48000, 0.3f, 7);
    // The change at 14 s (sample 672000) falls inside the second segment, which spans 480000 to
    // 960000.
    const std::vector<float> before = delayed(far, 4800, 0.5f), after = delayed(far, 14400, 0.5f);
    std::vector<float> mic(far.size());
    for (size_t i = 0; i < mic.size(); ++i) mic[i] = i < 14 * 48000 ? before[i] : after[i];
    SpanSource micSource(mic), farSource(far);
    std::vector<PhatCorrelator> pool;
    pool.push_back(*PhatCorrelator::create());
    const EchoDelayPlan plan = planEchoDelays(micSource, farSource, kRate, pool, 2);
    EXPECT_EQ(delaysOf(plan.segments), (std::vector<int64_t>{4800, 14400, 14400}));
    ASSERT_EQ(plan.runs.size(), 3u);
    // The second run must begin where the delay changed, not where its segment starts.
    EXPECT_NEAR(static_cast<double>(plan.runs[1].start) / kRate, 14.0, 0.1);

    const std::vector<float> out = run(mic, far);
    double m = 0, o = 0;
    for (size_t i = static_cast<size_t>(10.5 * kRate); i < static_cast<size_t>(13.5 * kRate); ++i)
        m += static_cast<double>(mic[i]) * mic[i], o += static_cast<double>(out[i]) * out[i];
    // Over 10.5 to 13.5 s the echo must drop more than 10 dB, which holds only if the first delay
    // is kept there.
    EXPECT_GT(10.0 * std::log10(m / o), 10.0) << "the echo before the change, in the second segment";
    // 4800 and 14400 samples print as 100 and 300 ms.
    EXPECT_NE(stderrText.find("delayMs=[100,300,300]"), std::string::npos) << stderrText;
}

}  // namespace
}  // namespace lumra
