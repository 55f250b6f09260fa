#include "capture/finish_pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "audio/echo_canceller.h"
#include "audio/sample_utils.h"
#include "audio/wav.h"
#include "capture_test_support.h"

namespace lumra {
namespace {

using lumra::testing::StreamCapture;

std::vector<float> tone(std::size_t n, double rate, float amplitude) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / rate));
    }
    return out;
}

// Deterministic noise, enough like speech for the canceller to see the echo.
std::vector<float> noise(std::size_t n, uint32_t seed, float amplitude) {
    std::vector<float> out(n);
    for (auto& s : out) {
        seed = seed * 1664525u + 1013904223u;
        s = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

// FNV-1a over a file's bytes, "missing" when it cannot be read.
std::string fileHash(const std::string& path) {
    if (!std::filesystem::exists(path)) return "missing";
    const std::string bytes = lumra::testing::readText(path);
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

class FinishTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = lumra::testing::makeTempDir("lumra-finish"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

TEST(OutputRate, FollowsTheSystemTrackElseTheMicrophone) {
    struct Case {
        std::size_t sys, mic;
        double sysRate, micRate, expected;
    };
    for (const Case& c : std::vector<Case>{{10, 10, 44100, 16000, 44100},
                                           {10, 0, 0, 16000, 48000},
                                           {0, 10, 48000, 16000, 16000},
                                           {0, 10, 48000, 0, 48000},
                                           {0, 0, 0, 0, 48000}}) {
        CapturedAudio audio{std::vector<float>(c.sys), std::vector<float>(c.mic), c.sysRate, c.micRate};
        EXPECT_EQ(outputRate(audio), c.expected)
            << c.sys << " " << c.mic << " " << c.sysRate << " " << c.micRate;
    }
}

struct FileCase {
    const char* label;
    std::size_t sysFrames;
    double sysRate;
    std::size_t micFrames;
    double micRate;
    double expectedRate;
    std::size_t expectedMix;
    bool channelFiles;
    bool resampled;
};

TEST_F(FinishTest, WritesTheMixAndTheChannelFilesAtOneRate) {
    const std::vector<FileCase> cases = {
        {"mic at 44100 is brought to 48000", 48000, 48000, 44100, 44100, 48000, 48000, true, true},
        {"half a hertz apart is not resampled", 48000, 48000, 48000, 48000.5, 48000, 48000, true, false},
        {"system 3 s, microphone 2 s", 3 * 48000, 48000, 2 * 48000, 48000, 48000, 3 * 48000, true, false},
        {"microphone only, at its own rate", 0, 0, 32000, 16000, 16000, 32000, false, false},
        {"system only", 4800, 48000, 0, 0, 48000, 4800, false, false},
        {"nothing recorded", 0, 0, 0, 0, 48000, 0, false, false},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        CapturedAudio audio{tone(c.sysFrames, c.sysRate, 0.5f), tone(c.micFrames, c.micRate, 0.25f),
                            c.sysRate, c.micRate};
        StreamCapture err(STDERR_FILENO);
        auto finished = runFinishPipeline(std::move(audio), path("rec.wav"), false);
        err.restore();
        const std::string text = err.text();
        if (c.expectedMix == 0) {
            // No file is claimed when there is nothing to put in it.
            ASSERT_FALSE(finished.ok());
            EXPECT_EQ(finished.error(), kNothingRecorded);
            EXPECT_FALSE(std::filesystem::exists(path("rec.wav")));
            continue;
        }
        ASSERT_TRUE(finished.ok()) << finished.error();
        EXPECT_EQ(text.find("resampling mic") != std::string::npos, c.resampled);
        EXPECT_NE(
            text.find("wrote " + std::to_string(c.expectedMix) + " frames @ " +
                      std::to_string(static_cast<int>(c.expectedRate)) + "Hz → " + path("rec.wav") + "\n"),
            std::string::npos);
        EXPECT_EQ(std::filesystem::file_size(path("rec.wav")), 44 + 2 * c.expectedMix);
        if (c.expectedMix > 0) {
            auto mix = readWav16(path("rec.wav"));
            ASSERT_TRUE(mix);
            EXPECT_EQ(mix->rate, c.expectedRate);
        }
        EXPECT_EQ(std::filesystem::exists(path("rec.mic.wav")), c.channelFiles);
        EXPECT_EQ(std::filesystem::exists(path("rec.sys.wav")), c.channelFiles);
        EXPECT_EQ(text.find("wrote channels") != std::string::npos, c.channelFiles);
    }
}

TEST_F(FinishTest, MixBeyondTheShorterTrackIsTheLongerOneAlone) {
    std::vector<float> sys(3000, 0.4f), mic(2000, 0.2f);
    StreamCapture err(STDERR_FILENO);
    ASSERT_TRUE(runFinishPipeline({sys, mic, 48000, 48000}, path("rec.wav"), false).ok());
    err.restore();
    auto mix = readWav16(path("rec.wav"));
    ASSERT_TRUE(mix);
    ASSERT_EQ(mix->samples.size(), 3000u);
    // Peak 0.6 normalised to 0.95: the summed part at 0.95, the tail at 0.4 / 0.6 of it.
    EXPECT_NEAR(mix->samples[0], 0.95f, 1e-3f);
    EXPECT_NEAR(mix->samples[2500], 0.95f * 0.4f / 0.6f, 1e-3f);
    auto micFile = readWav16(path("rec.mic.wav"));
    ASSERT_TRUE(micFile);
    EXPECT_NEAR(micFile->samples[0], 0.95f, 1e-3f) << "each channel file gets its own gain";
}

TEST_F(FinishTest, PrintsTheFinishLinesInOrder) {
    const std::size_t n = 5 * 48000;
    std::vector<float> far = noise(n, 7, 0.3f);
    std::vector<float> mic(n, 0.0f);
    const std::size_t echoDelay = 480;
    for (std::size_t i = echoDelay; i < n; ++i) mic[i] = 0.5f * far[i - echoDelay];
    auto home = dir_ / "home";
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    StreamCapture err(STDERR_FILENO);
    ASSERT_TRUE(runFinishPipeline({far, mic, 48000, 48000}, path("meeting.wav"), true).ok());
    err.restore();
    auto lines = lumra::testing::linesOf(err.text());
    const std::vector<std::string> prefixes = {
        "lumra-capture: [aec] ",
        "lumra-capture: echo cancellation applied (240000 frames)",
        "lumra-capture: sys: 240000 frames, peak 0.300, clip 0.0%",
        "lumra-capture: mic: 240000 frames, peak ",
        "lumra-capture: normalize: ",
        "lumra-capture: wrote 240000 frames @ 48000Hz → " + path("meeting.wav"),
        "lumra-capture: normalize: ",
        "lumra-capture: normalize: ",
        "lumra-capture: wrote channels → " + path("meeting.mic.wav") + " + " + path("meeting.sys.wav"),
    };
    ASSERT_EQ(lines.size(), prefixes.size()) << err.text();
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(prefixes[i], 0), 0u) << lines[i];
}

TEST_F(FinishTest, EnhancedModeCleansTheMicrophoneTrack) {
    const std::size_t n = 5 * 48000;
    std::vector<float> far = noise(n, 7, 0.3f);
    std::vector<float> mic(n, 0.0f);
    for (std::size_t i = 480; i < n; ++i) mic[i] = 0.5f * far[i - 480];
    auto home = dir_ / "home";
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    StreamCapture err(STDERR_FILENO);
    ASSERT_TRUE(runFinishPipeline({far, mic, 48000, 48000}, path("meeting.wav"), true, true).ok());
    err.restore();
    auto lines = lumra::testing::linesOf(err.text());
    ASSERT_GE(lines.size(), 4u) << err.text();
    EXPECT_EQ(lines[0].rfind("lumra-capture: [aec] enhanced applied=yes delayMs=10.0 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "lumra-capture: echo cancellation applied (240000 frames)");
    // The echo peaked at 0.15; what is left of it is below a tenth of that.
    float micPeak = 1.0f;
    ASSERT_EQ(std::sscanf(lines[3].c_str(), "lumra-capture: mic: 240000 frames, peak %f", &micPeak), 1)
        << lines[3];
    EXPECT_LT(micPeak, 0.015f);
}

// One sample that is not a finite number, or absurdly large, would make its file's peak infinite or absurd
// and the whole file silence, or the canceller reject its result: such samples are silence in the files, and
// counted.
TEST_F(FinishTest, SamplesThatAreNoNumbersAreSilenceAndCounted) {
    std::vector<float> sys = tone(4800, 48000, 0.5f), mic = tone(4800, 48000, 0.25f);
    sys[100] = INFINITY;
    sys[150] = 3.5e34f;
    mic[200] = NAN;
    mic[300] = -INFINITY;
    mic[400] = -65.0f;
    StreamCapture err(STDERR_FILENO);
    ASSERT_TRUE(runFinishPipeline({sys, mic, 48000, 48000}, path("rec.wav"), false).ok());
    err.restore();
    EXPECT_NE(
        err.text().find("lumra-capture: [WARN] 2 samples of the system audio and 3 of the microphone were "
                        "not finite numbers or beyond ±64; they are silence in the files\n"),
        std::string::npos)
        << err.text();
    auto mix = readWav16(path("rec.wav")), micFile = readWav16(path("rec.mic.wav"));
    ASSERT_TRUE(mix && micFile);
    EXPECT_GT(peak(mix->samples), 0.9f);
    EXPECT_GT(peak(micFile->samples), 0.9f);
    EXPECT_EQ(micFile->samples[200], 0.0f);
    EXPECT_EQ(micFile->samples[400], 0.0f);
    EXPECT_NEAR(mix->samples[100], micFile->samples[100] * 0.25f / 0.75f, 0.01f);
}

// The mix and the channel files are written side by side; whichever cannot be written (a folder stands in its
// place), the finish fails naming it, and says "wrote" only of what was written.
TEST_F(FinishTest, AFileThatCannotBeWrittenIsAnErrorNamingIt) {
    const char* names[] = {"rec.wav", "rec.mic.wav", "rec.sys.wav"};
    for (const char* blocked : names) {
        SCOPED_TRACE(blocked);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / blocked);
        StreamCapture err(STDERR_FILENO);
        auto finished = runFinishPipeline({noise(4800, 1, 0.3f), noise(4800, 2, 0.3f), 48000, 48000},
                                          path("rec.wav"), false);
        err.restore();
        ASSERT_FALSE(finished.ok());
        EXPECT_EQ(finished.error().rfind("could not write " + path(blocked) + ": ", 0), 0u)
            << finished.error();
        const bool mixBlocked = std::string(blocked) == "rec.wav";
        EXPECT_EQ(err.text().find("wrote 4800 frames") != std::string::npos, !mixBlocked) << err.text();
        EXPECT_EQ(err.text().find("wrote channels"), std::string::npos) << err.text();
        EXPECT_EQ(std::filesystem::is_regular_file(path("rec.wav")), !mixBlocked);
    }
}

// The files of fixed inputs, byte for byte: a faster finish must write exactly what the plain one did.
// Without echo cancellation every step is exact float arithmetic, the same on any x86-64 build (the rate
// conversion included: libsoxr's float kernels are SSE, which every such processor has).
TEST_F(FinishTest, FixedInputsGiveTheSameFilesAsBefore) {
    struct Case {
        const char* label;
        CapturedAudio audio;
        const char* mix;
        const char* mic;
        const char* sys;
    };
    std::vector<float> clipping = noise(4000, 5, 0.8f);
    for (std::size_t i = 0; i < clipping.size(); i += 7) clipping[i] = i % 2 ? 1.5f : -1.5f;
    Case cases[] = {
        {"two sources, microphone resampled and at the gain limit",
         {noise(3 * 48000 + 123, 1, 0.3f), noise(2 * 44100, 2, 0.05f), 48000, 44100},
         "0080f9738c02af64",
         "2b52e179c600e87b",
         "3490f70fa3812ca7"},
        {"microphone only", {{}, noise(16000, 3, 0.2f), 0, 16000}, "13a21cafe06f030d", "missing", "missing"},
        {"a sum beyond full scale, and a track too quiet to raise",
         {clipping, noise(3000, 4, 0.001f), 48000, 48000},
         "974de56a319aca35",
         "8302a4ffd558954f",
         "e98580bea47c92f4"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        StreamCapture err(STDERR_FILENO);
        ASSERT_TRUE(runFinishPipeline(std::move(c.audio), path("rec.wav"), false).ok());
        err.restore();
        EXPECT_EQ(fileHash(path("rec.wav")), c.mix);
        EXPECT_EQ(fileHash(path("rec.mic.wav")), c.mic);
        EXPECT_EQ(fileHash(path("rec.sys.wav")), c.sys);
        for (const char* name : {"rec.wav", "rec.mic.wav", "rec.sys.wav"})
            std::filesystem::remove(path(name));
    }
}

// A meeting of a few minutes, long enough to cross several 10-second segments of the default canceller's
// delay plan: speech-like bursts from the far end heard back through a coloured 31.25 ms echo path, the near
// end taking turns with it and sometimes talking over it. Every segment has far-end speech enough for a clear
// delay estimate, so the plan is the same whatever rule decides about doubtful estimates.
struct Meeting {
    static constexpr std::size_t kLength = 3 * 60 * 48000 + 4321;
    static constexpr int64_t kEchoDelay = 1500;
    std::vector<float> far = std::vector<float>(kLength);
    std::vector<float> mic = std::vector<float>(kLength);

    Meeting() {
        const std::vector<float> farNoise = noise(kLength, 11, 0.4f);
        const std::vector<float> nearNoise = noise(kLength, 12, 0.3f);
        float room = 0.0f;
        for (std::size_t i = 0; i < kLength; ++i) {
            const bool farBurst = (i % 12000) < 8400;                             // 175 of every 250 ms
            const bool nearTurn = (i / 96000) % 3 == 1 || (i / 24000) % 17 == 5;  // turns, some double talk
            far[i] = farBurst ? farNoise[i] : 0.0f;
            const float echo = i >= kEchoDelay ? far[i - kEchoDelay] : 0.0f;
            room = 0.5f * room + echo;
            const float near = nearTurn && (i % 9600) < 6000 ? nearNoise[i] : 0.0f;
            mic[i] = near + 0.3f * room;
        }
    }
};

// The default canceller's files of that meeting, byte for byte (the finish streams the recording through
// the pipeline; these are the files of the plain whole-recording code). The canceller's transforms come from
// FFTW, whose choice of SIMD kernels follows the processor: on a processor without AVX2 the figures can
// differ in the last bit.
TEST_F(FinishTest, AMeetingOfSeveralSegmentsGivesTheSameFilesAsBefore) {
    Meeting meeting;
    auto canceller = EchoCanceller::create();
    ASSERT_TRUE(canceller);
    const int64_t segment = 480000;
    for (int64_t at = 0; at < static_cast<int64_t>(Meeting::kLength); at += segment)
        EXPECT_EQ(canceller->bestLag(meeting.mic, meeting.far, at, segment, 0, 14400), Meeting::kEchoDelay)
            << "segment at " << at;
    auto home = dir_ / "home";
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    StreamCapture err(STDERR_FILENO);
    ASSERT_TRUE(runFinishPipeline({meeting.far, meeting.mic, 48000, 48000}, path("rec.wav"), true).ok());
    err.restore();
    EXPECT_NE(err.text().find("[aec] applied=yes delayMs=[31,31,31,31,31,31] frames=16884 "),
              std::string::npos)
        << err.text();
    EXPECT_EQ(fileHash(path("rec.wav")), "3f05f95d94679a78");
    EXPECT_EQ(fileHash(path("rec.mic.wav")), "131665b5c4b03cd4");
    EXPECT_EQ(fileHash(path("rec.sys.wav")), "801dea432752eb61");
}

}  // namespace
}  // namespace lumra
