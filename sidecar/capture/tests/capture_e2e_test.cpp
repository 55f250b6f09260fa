// End-to-end: the real lumra-capture against a private sound server, fed by paplay.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "audio/wav.h"
#include "capture/journal_reader.h"
#include "capture/sample_journal.h"
#include "e2e_support.h"

namespace lumra {
namespace {

using namespace lumra::testing;
using namespace std::chrono_literals;

constexpr double kRate = 48000;
constexpr const char* kSystemReady = "format[system]: ";
constexpr const char* kMicReady = "format[mic]: ";

class CaptureE2E : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        root_ = makeTempDir("lumra-e2e");
        server_ = new PrivateSoundServer(script(), root_ / "server");
    }
    static std::string script() { return soundServerScript(LUMRA_PULSE_SERVER_SCRIPT); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        std::filesystem::remove_all(root_);
    }
    void SetUp() override {
        ASSERT_TRUE(server_->running()) << "the private sound server did not start";
        dir_ = root_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir_);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::unique_ptr<ChildProcess> capture(std::vector<std::string> args, const Env& env,
                                          const std::vector<int>& blocked = {}) const {
        args.insert(args.begin(), LUMRA_CAPTURE_PATH);
        return std::make_unique<ChildProcess>(args, env, dir_ / "capture", blocked);
    }
    std::unique_ptr<ChildProcess> play(const std::string& device, const std::string& file) const {
        return std::make_unique<ChildProcess>(std::vector<std::string>{"paplay", "--device=" + device, file},
                                              server_->env(), dir_ / ("paplay-" + device));
    }
    CommandResult sidecar(const std::vector<std::string>& args, const Env& env) const {
        std::vector<std::string> argv = {LUMRA_CAPTURE_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return runCommand(argv, env, dir_ / "job");
    }
    // An idle null output starts delivering up to 2 s after a recorder connects: nothing is played before.
    static bool waitForData(const ChildProcess& child, const std::vector<std::string>& lines) {
        return waitUntil(
            [&] {
                for (const auto& line : lines) {
                    if (!child.errHas(line)) return false;
                }
                return true;
            },
            8000ms);
    }

    // Waits until one of our streams records from the named source. The server re-attaches a stream that
    // follows the default output in its own time (PipeWire's session manager first decides the new default),
    // which on a busy machine can take longer than any fixed pause.
    static bool waitForRecordingFrom(const std::string& source) {
        const auto columns = [](const std::string& line) {
            std::vector<std::string> out;
            std::istringstream in(line);
            for (std::string column; std::getline(in, column, '\t');) out.push_back(column);
            return out;
        };
        return waitUntil(
            [&] {
                std::string index;
                for (const auto& line : linesOf(server_->pactl({"list", "short", "sources"}).out)) {
                    const auto c = columns(line);
                    if (c.size() > 1 && c[1] == source) index = c[0];
                }
                // Loopback modules record too; they have no client ("-").
                for (const auto& line : linesOf(server_->pactl({"list", "short", "source-outputs"}).out)) {
                    const auto c = columns(line);
                    if (!index.empty() && c.size() > 2 && c[1] == index && c[2] != "-") return true;
                }
                return false;
            },
            8000ms);
    }

    // What the server says about its outputs and the streams recording from them, for a failure's message.
    static std::string serverState() {
        return "\ndefault output: " + server_->pactl({"get-default-sink"}).out + "sources:\n" +
               server_->pactl({"list", "short", "sources"}).out + "recording streams:\n" +
               server_->pactl({"list", "short", "source-outputs"}).out;
    }

    static inline std::filesystem::path root_;
    static inline PrivateSoundServer* server_ = nullptr;
    std::filesystem::path dir_;
};

TEST_F(CaptureE2E, RecordsTheFarEndAndRemovesItsEchoFromTheMicrophone) {
    // Far end: 4 s of speech-like bursts, then silence. Microphone: the far end's echo (half level, 40 ms
    // late) during the first 4 s, then the user alone from 4.5 s to 6 s.
    const auto n = static_cast<std::size_t>(6 * kRate);
    std::vector<float> far = syllables(static_cast<std::size_t>(4 * kRate), 11, 0.3f, kRate);
    far.resize(n, 0.0f);
    std::vector<float> near = syllables(static_cast<std::size_t>(1.5 * kRate), 29, 0.3f, kRate);
    std::vector<float> mic(n, 0.0f);
    const auto echoDelay = static_cast<std::size_t>(0.04 * kRate),
               nearStart = static_cast<std::size_t>(4.5 * kRate);
    for (std::size_t i = echoDelay; i < n; ++i) mic[i] = 0.5f * far[i - echoDelay];
    for (std::size_t i = 0; i < near.size(); ++i) mic[nearStart + i] += near[i];
    ASSERT_TRUE(writeWav16(far, kRate, path("far.wav")).ok());
    ASSERT_TRUE(writeWav16(mic, kRate, path("mic-in.wav")).ok());

    auto started = std::chrono::steady_clock::now();
    auto cap = capture({path("rec.wav")}, server_->env());
    ASSERT_TRUE(waitForData(*cap, {kSystemReady, kMicReady})) << cap->err();
    auto farPlayer = play("speakers", path("far.wav"));
    auto micPlayer = play("mic_feed", path("mic-in.wav"));
    ASSERT_EQ(farPlayer->wait(), 0);
    ASSERT_EQ(micPlayer->wait(), 0);
    std::this_thread::sleep_for(300ms);
    cap->signal(SIGTERM);
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(cap->wait(), 0) << cap->err();

    const std::string err = cap->err();
    // The server brings the microphone (44100 Hz on PulseAudio) to the recording's rate: the tool converts
    // nothing.
    const std::vector<std::string> expected = {
        "lumra-capture: default mic → built-in (InternalMic) to avoid Bluetooth HFP downgrade\n",
        "lumra-capture: mic capture started: InternalMic\n",
        "lumra-capture: system capture started\n",
        "lumra-capture: format[system]: 48000Hz ch=2 bits=32 float=true int=false planar=false\n",
        "lumra-capture: format[mic]: 48000Hz ch=1 bits=32 float=true int=false planar=false\n",
        "lumra-capture: [aec] applied=yes",
        "lumra-capture: echo cancellation applied (",
        "lumra-capture: wrote channels → " + path("rec.mic.wav") + " + " + path("rec.sys.wav") + "\n"};
    EXPECT_FALSE(cap->errHas("resampling mic")) << err;
    for (const std::string& line : expected) {
        EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
    }
    EXPECT_EQ(cap->out(), "");

    auto mix = readWav16(path("rec.wav"));
    auto sysFile = readWav16(path("rec.sys.wav"));
    auto micFile = readWav16(path("rec.mic.wav"));
    ASSERT_TRUE(mix && sysFile && micFile);
    for (const auto* wav : {&*mix, &*sysFile, &*micFile}) EXPECT_EQ(wav->rate, kRate);
    const double sysSeconds = static_cast<double>(sysFile->samples.size()) / kRate;
    const double micSeconds = static_cast<double>(micFile->samples.size()) / kRate;
    EXPECT_GE(sysSeconds, 6.0);
    EXPECT_LE(sysSeconds, elapsed + 0.5);
    EXPECT_NEAR(micSeconds, sysSeconds, 0.25) << "both tracks cover the same stretch of time";
    EXPECT_EQ(mix->samples.size(), std::max(sysFile->samples.size(), micFile->samples.size()));

    // The far end is in the system track.
    Match farInSys = findPattern(sysFile->samples, far, kRate);
    EXPECT_GT(farInSys.correlation, 0.9) << "lag " << farInSys.lag;

    // Echo against the user's own voice, before and after: the level of each channel file is its own, so
    // compare the ratio of echo-only energy to near-end-only energy.
    auto ratio = [&](const std::vector<float>& x, std::ptrdiff_t offset) {
        auto at = [&](double seconds) {
            return static_cast<std::size_t>(offset + static_cast<std::ptrdiff_t>(seconds * kRate));
        };
        return energy(x, at(0.5), at(3.9)) / energy(x, at(4.6), at(5.9));
    };
    const double before = ratio(mic, 0);
    const double after = ratio(micFile->samples, farInSys.lag);
    const double reductionDb = 10.0 * std::log10(before / after);
    std::cout << "[e2e] echo reduction in the microphone track: " << reductionDb
              << " dB (far end in sys: r=" << farInSys.correlation << ")\n";
    RecordProperty("echo_reduction_db", std::to_string(reductionDb));
    EXPECT_GT(reductionDb, 10.0);
}

// Volume controls and privacy indicators show who records, and what; a mistyped flag is named, and the
// recording goes on.
TEST_F(CaptureE2E, StreamsSayWhoRecordsThem) {
    auto cap = capture({path("rec.wav"), "--sytem"}, server_->env());
    ASSERT_TRUE(waitForData(*cap, {kSystemReady, kMicReady})) << cap->err();
    const std::string outputs = server_->pactl({"list", "source-outputs"}).out;
    cap->signal(SIGTERM);
    ASSERT_EQ(cap->wait(), 0) << cap->err();
    EXPECT_TRUE(cap->errHas("lumra-capture: [WARN] unknown arguments ignored: '--sytem'\n")) << cap->err();
    for (const char* property :
         {"application.name = \"Lumra\"", "application.icon_name = \"com.lumra.desktop\"",
          "media.role = \"production\"", "media.name = \"Microphone\"", "media.name = \"System audio\""}) {
        EXPECT_NE(outputs.find(property), std::string::npos) << property << "\n" << outputs;
    }
}

// Positions of the clicks of a track: its samples above 60 % of its peak, at most one per half second.
std::vector<std::size_t> clicksIn(const std::vector<float>& track) {
    float top = 0;
    for (float x : track) top = std::max(top, std::abs(x));
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < track.size(); ++i) {
        if (std::abs(track[i]) < 0.6f * top) continue;
        if (!at.empty() && i - at.back() < static_cast<std::size_t>(kRate / 2)) {
            if (std::abs(track[i]) > std::abs(track[at.back()])) at.back() = i;
            continue;
        }
        at.push_back(i);
    }
    return at;
}

// Each click of the system track with its twin in the microphone track (the later track begins with silence,
// so its first click may have none): how many samples later the twin is, and when the click is (seconds).
std::pair<std::vector<double>, std::vector<double>> clickOffsets(const std::vector<float>& sys,
                                                                 const std::vector<float>& mic) {
    std::vector<double> offsets, times;
    const auto micClicks = clicksIn(mic);
    for (std::size_t click : clicksIn(sys)) {
        for (std::size_t twin : micClicks) {
            const double offset = static_cast<double>(twin) - static_cast<double>(click);
            if (std::abs(offset) < 0.1 * kRate) {
                offsets.push_back(offset);
                times.push_back(static_cast<double>(click) / kRate);
            }
        }
    }
    return {offsets, times};
}

// Paused for 5 s inside 15 s: both files hold the 10 s recorded, and a click played into both sources at
// the same moment lies at the same place in both tracks before the pause and after it. A run killed during
// its second pause is recovered into the same.
TEST_F(CaptureE2E, APauseIsLeftOutOfTheFilesAndTheTracksStayAligned) {
    // A tone with a click each second, already playing in both sources when the recordings start.
    const auto n = static_cast<std::size_t>(19 * kRate);
    std::vector<float> clicks = sine(n, 440, 0.15f, kRate);
    for (std::size_t i = static_cast<std::size_t>(kRate / 2); i < n; i += static_cast<std::size_t>(kRate))
        for (std::size_t j = 0; j < 3; ++j) clicks[i + j] = 0.9f;
    ASSERT_TRUE(writeWav16(clicks, kRate, path("clicks.wav")).ok());
    auto far = play("speakers", path("clicks.wav"));
    auto near = play("mic_feed", path("clicks.wav"));
    std::this_thread::sleep_for(500ms);
    ChildProcess stopped({LUMRA_CAPTURE_PATH, path("a.wav"), "--no-echo-cancel"}, server_->env(), dir_ / "a");
    ChildProcess killed({LUMRA_CAPTURE_PATH, path("b.wav"), "--no-echo-cancel"}, server_->env(), dir_ / "b");
    ASSERT_TRUE(waitForData(stopped, {kSystemReady, kMicReady})) << stopped.err();
    ASSERT_TRUE(waitForData(killed, {kSystemReady, kMicReady})) << killed.err();
    const auto data = std::chrono::steady_clock::now();
    auto at = [&](double seconds) {
        std::this_thread::sleep_until(data + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                 std::chrono::duration<double>(seconds)));
    };
    at(5);
    stopped.signal(SIGUSR1);
    killed.signal(SIGUSR1);
    at(7);
    stopped.signal(SIGUSR1);  // a second pause changes nothing
    at(10);
    stopped.signal(SIGUSR2);
    killed.signal(SIGUSR2);
    at(15);
    stopped.signal(SIGTERM);
    killed.signal(SIGUSR1);
    at(16.5);
    killed.signal(SIGKILL);
    ASSERT_EQ(stopped.wait(), 0) << stopped.err();
    killed.wait();
    auto recovered = sidecar({"--recover", path("b.wav")}, server_->env());
    ASSERT_EQ(recovered.status, 0) << recovered.err;

    EXPECT_TRUE(stopped.errHas("lumra-capture: [pause] paused at ")) << stopped.err();
    EXPECT_TRUE(stopped.errHas(" s paused in all, left out of the files\n")) << stopped.err();
    EXPECT_NE(recovered.err.find("lumra-capture: [pause] the recording ended during a pause"),
              std::string::npos)
        << recovered.err;
    for (const char* name : {"a", "b"}) {
        SCOPED_TRACE(name);
        auto sys = readWav16(path(std::string(name) + ".sys.wav"));
        auto mic = readWav16(path(std::string(name) + ".mic.wav"));
        ASSERT_TRUE(sys && mic);
        // Ten seconds after the tool's own start of the recording (its first sample, which comes a moment
        // before this test sees the data): what it says it had recorded when it paused, and the 5 s after the
        // resume.
        const std::string err = std::string(name) == "a" ? stopped.err() : killed.err();
        const std::string paused = "lumra-capture: [pause] paused at ";
        const auto line = err.find(paused);
        ASSERT_NE(line, std::string::npos) << err;
        const double expected = std::stod(err.substr(line + paused.size())) + 5.0;
        EXPECT_NEAR(expected, 10.0, 0.25) << err;
        const double sysSeconds = static_cast<double>(sys->samples.size()) / kRate;
        const double micSeconds = static_cast<double>(mic->samples.size()) / kRate;
        std::cout << "[e2e] " << name << ": " << sysSeconds << " s system, " << micSeconds
                  << " s microphone for " << expected << " s recorded\n";
        EXPECT_NEAR(sysSeconds, expected, 0.05);
        EXPECT_NEAR(micSeconds, expected, 0.05);
        const auto [offsets, times] = clickOffsets(sys->samples, mic->samples);
        ASSERT_GE(offsets.size(), 8u);
        for (std::size_t i = 1; i < offsets.size(); ++i)
            EXPECT_NEAR(offsets[i], offsets[0], kRate / 1000) << "click at " << times[i] << " s";
        std::cout << "[e2e] " << name << ": microphone " << offsets.front() / kRate * 1000
                  << " ms behind the system audio before the pause, " << offsets.back() / kRate * 1000
                  << " ms after it\n";
    }
    far.reset();
    near.reset();
}

// About ten level lines a second while it records; a source muted for 30 s is warned about, and its return.
TEST_F(CaptureE2E, ReportsLevelsAndASilentSource) {
    ASSERT_TRUE(
        writeWav16(sine(static_cast<std::size_t>(45 * kRate), 440, 0.25f, kRate), kRate, path("tone.wav"))
            .ok());
    auto tone = play("mic_feed", path("tone.wav"));
    auto cap = capture({path("rec.wav"), "--mic"}, server_->env());
    ASSERT_TRUE(waitForData(*cap, {kMicReady})) << cap->err();
    const auto data = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(server_->pactl({"set-source-mute", "internal_mic", "1"}).status, 0);
    const bool warned =
        waitUntil([&] { return cap->errHas("[WARN] silent mic: no sound for 30 s"); }, 40000ms);
    ASSERT_EQ(server_->pactl({"set-source-mute", "internal_mic", "0"}).status, 0);
    EXPECT_TRUE(warned) << cap->err();
    EXPECT_TRUE(waitUntil([&] { return cap->errHas("[WARN] sound mic: sound again after "); }, 5000ms))
        << cap->err();
    std::this_thread::sleep_for(500ms);
    cap->signal(SIGTERM);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - data).count();
    ASSERT_EQ(cap->wait(), 0) << cap->err();
    tone.reset();

    const std::regex level(R"(lumra-capture: \[level\] mic peak=(-?\d+\.\d) rms=(-?\d+\.\d))");
    std::size_t levels = 0, silent = 0, loud = 0;
    for (const std::string& line : linesOf(cap->err())) {
        std::smatch m;
        if (line.find("[level]") == std::string::npos) continue;
        ASSERT_TRUE(std::regex_match(line, m, level)) << line;
        ++levels;
        const double peak = std::stod(m[1]);
        if (peak == -100.0) ++silent;
        if (peak > -20.0 && peak <= 0.0) ++loud;
    }
    std::cout << "[e2e] " << levels << " level lines in " << seconds << " s, " << silent << " silent\n";
    EXPECT_GE(static_cast<double>(levels), 8 * seconds);
    EXPECT_LE(static_cast<double>(levels), 12 * seconds);
    EXPECT_GE(silent, 250u) << "the muted 30 s";
    EXPECT_GE(loud, 5u) << "the tone before and after";
    EXPECT_FALSE(cap->errHas("[level] system")) << "only the sources recorded";
}

// The recorded microphone unplugged mid-recording (its module unloaded): the built-in one takes its place,
// the gap is silence, and both tracks keep one timeline.
TEST_F(CaptureE2E, AnUnpluggedMicrophoneIsReplacedAndTheTracksStayAligned) {
    auto loaded = server_->pactl({"load-module", "module-remap-source", "source_name=usb_mic",
                                  "master=mic_feed.monitor", "source_properties=device.description=UsbMic"});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    const std::string module = loaded.out.substr(0, loaded.out.find('\n'));
    ASSERT_TRUE(waitUntil([&] {
        return server_->pactl({"list", "short", "sources"}).out.find("\tusb_mic\t") != std::string::npos;
    }));
    const auto n = static_cast<std::size_t>(12 * kRate);
    std::vector<float> clicks = sine(n, 440, 0.15f, kRate);
    for (std::size_t i = static_cast<std::size_t>(kRate / 2); i < n; i += static_cast<std::size_t>(kRate))
        for (std::size_t j = 0; j < 3; ++j) clicks[i + j] = 0.9f;
    ASSERT_TRUE(writeWav16(clicks, kRate, path("clicks.wav")).ok());
    auto far = play("speakers", path("clicks.wav"));
    auto near = play("mic_feed", path("clicks.wav"));
    std::this_thread::sleep_for(500ms);
    auto cap = capture({path("rec.wav"), "--no-echo-cancel", "--mic-device", "usb_mic"}, server_->env());
    ASSERT_TRUE(waitForData(*cap, {kSystemReady, kMicReady})) << cap->err();
    EXPECT_TRUE(cap->errHas("lumra-capture: mic capture started: UsbMic\n")) << cap->err();
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(server_->pactl({"unload-module", module}).status, 0);
    ASSERT_TRUE(waitUntil([&] { return cap->errHas("[WARN] fallback mic: "); }, 5000ms)) << cap->err();
    std::this_thread::sleep_for(4s);
    cap->signal(SIGTERM);
    ASSERT_EQ(cap->wait(), 0) << cap->err();
    EXPECT_TRUE(
        cap->errHas("lumra-capture: [WARN] fallback mic: \"UsbMic\" went away; recording from "
                    "\"InternalMic\" (internal_mic), "))
        << cap->err();
    EXPECT_FALSE(cap->errHas("sound server")) << cap->err();

    auto sys = readWav16(path("rec.sys.wav")), mic = readWav16(path("rec.mic.wav"));
    ASSERT_TRUE(sys && mic);
    EXPECT_NEAR(static_cast<double>(mic->samples.size()) / kRate,
                static_cast<double>(sys->samples.size()) / kRate, 0.1);
    const auto [offsets, times] = clickOffsets(sys->samples, mic->samples);
    ASSERT_GE(offsets.size(), 5u);
    // The new stream's start is placed by its capture time, which the server tells to some 20 ms.
    for (std::size_t i = 1; i < offsets.size(); ++i)
        EXPECT_NEAR(offsets[i], offsets[0], 0.03 * kRate) << "click at " << times[i] << " s";
    std::cout << "[e2e] microphone " << offsets.front() / kRate * 1000
              << " ms behind the system audio before "
              << "the unplugging, " << offsets.back() / kRate * 1000 << " ms after it\n";
}

// The JSON lines a watch has printed so far.
std::vector<nlohmann::json> watchLines(const ChildProcess& watch) {
    std::vector<nlohmann::json> out;
    for (const auto& line : linesOf(watch.out())) out.push_back(nlohmann::json::parse(line));
    return out;
}

bool watchSaid(const ChildProcess& watch, const std::string& event, const std::string& app = "") {
    for (const auto& line : watchLines(watch)) {
        if (line["event"] != event) continue;
        if (app.empty()) return true;
        const auto& who = line.contains("capture") ? line["capture"]["app"] : line["app"];
        if (who == app) return true;
    }
    return false;
}

// Another application recording from the microphone (a call) shows in the watch within a second, and so does
// its end; our own recording never shows.
TEST_F(CaptureE2E, TheWatchSeesACallComeAndGoButNotOurOwnRecording) {
    ChildProcess watch({LUMRA_CAPTURE_PATH, "--watch"}, server_->env(), dir_ / "watch");
    ASSERT_TRUE(waitUntil([&] { return watchSaid(watch, "state"); })) << watch.err();
    const auto state = watchLines(watch).front();
    EXPECT_EQ(state["defaultSource"], "internal_mic");
    EXPECT_EQ(state["defaultSink"], "speakers");
    EXPECT_TRUE(state["captures"].empty()) << state.dump();
    for (const auto& source : state["sources"])
        EXPECT_EQ(source["id"].get<std::string>().find(".monitor"), std::string::npos);

    auto ours = capture({path("rec.wav")}, server_->env());
    ASSERT_TRUE(waitForData(*ours, {kSystemReady, kMicReady})) << ours->err();
    const auto called = std::chrono::steady_clock::now();
    auto call = std::make_unique<ChildProcess>(
        std::vector<std::string>{"parecord", "--device=internal_mic", "--property=application.name=FakeCall",
                                 "--property=media.role=phone", "/dev/null"},
        server_->env(), dir_ / "call");
    ASSERT_TRUE(waitUntil([&] { return watchSaid(watch, "capture-started", "FakeCall"); }, 1000ms))
        << watch.out() << watch.err();
    const double seen = std::chrono::duration<double>(std::chrono::steady_clock::now() - called).count();
    const auto hungUp = std::chrono::steady_clock::now();
    call.reset();  // killed
    ASSERT_TRUE(waitUntil([&] { return watchSaid(watch, "capture-ended", "FakeCall"); }, 1000ms))
        << watch.out();
    const double ended = std::chrono::duration<double>(std::chrono::steady_clock::now() - hungUp).count();
    std::cout << "[e2e] the call seen after " << seen << " s, its end after " << ended << " s\n";
    ours->signal(SIGTERM);
    EXPECT_EQ(ours->wait(), 0) << ours->err();
    watch.signal(SIGTERM);
    EXPECT_EQ(watch.wait(), 0) << watch.err();
    EXPECT_EQ(watch.out().find("\"Lumra\""), std::string::npos) << watch.out();
    const auto capture = [&] {
        for (const auto& line : watchLines(watch))
            if (line["event"] == "capture-started") return line["capture"];
        return nlohmann::json();
    }();
    EXPECT_EQ(capture["source"], "internal_mic");
    EXPECT_EQ(capture["sourceName"], "InternalMic");
    EXPECT_EQ(capture["role"], "phone");
    EXPECT_EQ(capture["binary"], "pacat");
    EXPECT_TRUE(capture["pid"].is_number()) << capture.dump();
}

// A restarted sound server: the watch says it is lost, and gives the whole state again once it is back; it
// ends with its parent.
TEST_F(CaptureE2E, TheWatchOutlivesASoundServerRestartButNotItsParent) {
    PrivateSoundServer server(script(), root_ / "watched");
    ASSERT_TRUE(server.running());
    // Started by a shell that ends a moment later: the watch must end with it.
    ChildProcess shell({"sh", "-c",
                        std::string(LUMRA_CAPTURE_PATH) + " --watch >" + path("watch.out") + " 2>" +
                            path("watch.err") + " & echo $!; sleep 5"},
                       server.env(), dir_ / "shell");
    ASSERT_TRUE(waitUntil([&] { return !shell.out().empty(); })) << shell.err();
    const pid_t watcher = std::stoi(shell.out());
    auto said = [&](const std::string& event) {
        std::size_t n = 0;
        for (const auto& line : linesOf(readText(path("watch.out"))))
            if (nlohmann::json::parse(line)["event"] == event) ++n;
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return said("state") == 1; })) << readText(path("watch.err"));
    server.stop();
    ASSERT_TRUE(waitUntil([&] { return said("server-lost") >= 1; }, 2000ms)) << readText(path("watch.out"));
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(waitUntil([&] { return said("state") == 2; }, 3000ms)) << readText(path("watch.out"));
    ChildProcess call(
        {"parecord", "--device=internal_mic", "--property=application.name=AfterRestart", "/dev/null"},
        server.env(), dir_ / "call");
    EXPECT_TRUE(waitUntil([&] { return said("capture-started") == 1; }, 1000ms))
        << readText(path("watch.out"));
    ASSERT_EQ(shell.wait(15000ms), 0);
    // Gone, or a zombie nobody has collected yet.
    auto alive = [&] {
        const std::string stat = readText("/proc/" + std::to_string(watcher) + "/stat");
        const auto close = stat.rfind(')');
        return close != std::string::npos && stat.substr(close + 2, 1) != "Z";
    };
    EXPECT_TRUE(waitUntil([&] { return !alive(); }, 2000ms)) << "the watch outlived its parent";
}

TEST_F(CaptureE2E, StopDuringSetUpStillFinishes) {
    // A server that accepts connections and never answers keeps the set-up busy until its timeout.
    const std::string socketPath = path("hung.sock");
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    Env env = server_->env();
    env["PULSE_SERVER"] = "unix:" + socketPath;

    auto started = std::chrono::steady_clock::now();
    auto cap = capture({path("rec.wav")}, env);
    std::this_thread::sleep_for(300ms);
    cap->signal(SIGTERM);
    ASSERT_EQ(cap->wait(15000ms), 1) << cap->err();
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ::close(listener);
    EXPECT_LT(seconds, 10.0) << "our own connect timeout, not the library's 30 s";
    EXPECT_TRUE(cap->errHas("lumra-capture: [WARN] no microphone device available\n")) << cap->err();
    EXPECT_TRUE(cap->errHas("lumra-capture [FAIL] nothing was recorded: no source delivered any audio\n"))
        << cap->err();
    EXPECT_FALSE(std::filesystem::exists(path("rec.wav")));
}

TEST_F(CaptureE2E, TwoQuickInterruptsFinishOnce) {
    auto cap = capture({path("rec.wav")}, server_->env());
    ASSERT_TRUE(waitForData(*cap, {kSystemReady, kMicReady})) << cap->err();
    std::this_thread::sleep_for(300ms);
    cap->signal(SIGINT);
    cap->signal(SIGINT);
    ASSERT_EQ(cap->wait(), 0) << cap->err();
    auto lines = linesOf(cap->err());
    auto count = [&](const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("lumra-capture: wrote channels → "), 1);
    EXPECT_EQ(count("lumra-capture: wrote "), 2);
    EXPECT_TRUE(std::filesystem::exists(path("rec.sys.wav")));
}

TEST_F(CaptureE2E, MicrophoneOnlyWritesOneFile) {
    ASSERT_TRUE(
        writeWav16(syllables(static_cast<std::size_t>(kRate), 5, 0.3f, kRate), kRate, path("voice.wav"))
            .ok());
    auto cap = capture({path("rec.wav"), "--mic"}, server_->env());
    ASSERT_TRUE(waitForData(*cap, {kMicReady})) << cap->err();
    ASSERT_EQ(play("mic_feed", path("voice.wav"))->wait(), 0);
    cap->signal(SIGTERM);
    ASSERT_EQ(cap->wait(), 0) << cap->err();
    EXPECT_FALSE(cap->errHas("system capture started"));
    EXPECT_TRUE(cap->errHas("lumra-capture: sys: 0 frames, peak 0.000, clip 0.0%\n"));
    EXPECT_FALSE(cap->errHas("echo cancellation applied"));
    auto mix = readWav16(path("rec.wav"));
    ASSERT_TRUE(mix);
    EXPECT_EQ(mix->rate, kRate);
    EXPECT_GE(mix->samples.size(), static_cast<std::size_t>(kRate));
    EXPECT_FALSE(std::filesystem::exists(path("rec.mic.wav")));
    EXPECT_FALSE(std::filesystem::exists(path("rec.sys.wav")));
}

TEST_F(CaptureE2E, WithoutASoundServerTheRunWarnsAndEndsWithAnError) {
    Env env = server_->env();
    env["PULSE_SERVER"] = "unix:" + path("nobody-listens");
    auto cap = capture({path("rec.wav")}, env);
    std::this_thread::sleep_for(300ms);
    cap->signal(SIGTERM);
    ASSERT_EQ(cap->wait(), 1) << cap->err();
    EXPECT_TRUE(cap->errHas("lumra-capture: [WARN] no microphone device available\n")) << cap->err();
    EXPECT_TRUE(
        cap->errHas("lumra-capture: [WARN] shareable content: Connection refused — system audio disabled.\n"))
        << cap->err();
    EXPECT_TRUE(cap->errHas("lumra-capture [FAIL] nothing was recorded: no source delivered any audio\n"));
    EXPECT_FALSE(std::filesystem::exists(path("rec.wav")));
    EXPECT_FALSE(std::filesystem::exists(path("rec.journal")));

    auto listing = sidecar({"--list-input-devices"}, env);
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.out, R"({"devices":[],"default":""})");
}

TEST_F(CaptureE2E, ListsDevicesAndSwitchesTheDefaultOutput) {
    auto inputs = sidecar({"--list-input-devices"}, server_->env());
    ASSERT_EQ(inputs.status, 0);
    EXPECT_EQ(inputs.out,
              R"({"default":"internal_mic","devices":[{"id":"internal_mic","name":"InternalMic"},)"
              R"({"id":"bluez_source.headset","name":"HeadsetMic"}]})");
    auto outputs = sidecar({"--list-output-devices"}, server_->env());
    ASSERT_EQ(outputs.status, 0);
    auto doc = nlohmann::json::parse(outputs.out);
    EXPECT_EQ(doc["default"], "speakers");
    std::vector<std::string> ids;
    for (const auto& device : doc["devices"]) ids.push_back(device["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"speakers", "headphones", "mic_feed", "bluez_sink.headset"}));

    auto switched = sidecar({"--set-output-device", "headphones"}, server_->env());
    EXPECT_EQ(switched.status, 0);
    EXPECT_EQ(switched.out, "");
    EXPECT_EQ(nlohmann::json::parse(sidecar({"--list-output-devices"}, server_->env()).out)["default"],
              "headphones");

    auto notAnOutput = sidecar({"--set-output-device", "internal_mic"}, server_->env());
    EXPECT_EQ(notAnOutput.status, 1);
    EXPECT_EQ(notAnOutput.err, "lumra-capture [FAIL] output device 'internal_mic' not found\n");
    EXPECT_EQ(notAnOutput.out, "");
    EXPECT_EQ(sidecar({"--set-output-device", "speakers"}, server_->env()).status, 0);
}

TEST_F(CaptureE2E, PrefersTheBuiltInMicrophoneOverABluetoothDefault) {
    ASSERT_EQ(server_->pactl({"set-default-source", "bluez_source.headset"}).status, 0);
    auto cap = capture({path("rec.wav"), "--mic"}, server_->env());
    ASSERT_TRUE(waitForData(*cap, {kMicReady})) << cap->err();
    cap->signal(SIGTERM);
    EXPECT_EQ(cap->wait(), 0) << cap->err();
    auto inputs = nlohmann::json::parse(sidecar({"--list-input-devices"}, server_->env()).out);
    server_->pactl({"set-default-source", "internal_mic"});
    auto lines = linesOf(cap->err());
    std::erase_if(lines,
                  [](const std::string& line) { return line.rfind("lumra-capture: [level] ", 0) == 0; });
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "lumra-capture: default mic → built-in (InternalMic) to avoid Bluetooth HFP downgrade");
    EXPECT_EQ(lines[1], "lumra-capture: mic capture started: InternalMic");
    EXPECT_EQ(inputs["default"], "bluez_source.headset") << "the listing still reports the system default";
}

TEST_F(CaptureE2E, FollowsTheDefaultOutputWhenTheUserSwitchesIt) {
    ASSERT_TRUE(
        writeWav16(sine(static_cast<std::size_t>(kRate), 440, 0.4f, kRate), kRate, path("a.wav")).ok());
    ASSERT_TRUE(
        writeWav16(sine(static_cast<std::size_t>(kRate), 1000, 0.4f, kRate), kRate, path("b.wav")).ok());
    auto cap = capture({path("rec.wav"), "--system"}, server_->env());
    ASSERT_TRUE(waitForData(*cap, {kSystemReady})) << cap->err();
    ASSERT_EQ(play("speakers", path("a.wav"))->wait(), 0);
    ASSERT_EQ(server_->pactl({"set-default-sink", "headphones"}).status, 0);
    ASSERT_TRUE(waitForRecordingFrom("headphones.monitor")) << cap->err() << serverState();
    ASSERT_EQ(play("headphones", path("b.wav"))->wait(), 0);
    std::this_thread::sleep_for(200ms);
    cap->signal(SIGTERM);
    EXPECT_EQ(cap->wait(), 0);
    server_->pactl({"set-default-sink", "speakers"});
    auto sys = readWav16(path("rec.wav"));
    ASSERT_TRUE(sys);
    const double a = tonePower(sys->samples, 440, kRate, 0, sys->samples.size());
    const double b = tonePower(sys->samples, 1000, kRate, 0, sys->samples.size());
    EXPECT_GT(b, 0.1 * a) << "what the new default output plays is recorded too (440 Hz " << a << ", 1000 Hz "
                          << b << ")";
    EXPECT_FALSE(cap->errHas("system stream stopped")) << cap->err();
}

TEST_F(CaptureE2E, NeverRecordsTheMicrophoneWhenTheRecordedOutputDisappears) {
    auto loaded = server_->pactl({"load-module", "module-null-sink", "sink_name=dock", "format=float32le",
                                  "rate=48000", "channels=2", "sink_properties=device.description=Dock"});
    ASSERT_EQ(loaded.status, 0);
    const std::string module = loaded.out.substr(0, loaded.out.find('\n'));
    ASSERT_EQ(server_->pactl({"set-default-sink", "dock"}).status, 0);
    ASSERT_TRUE(
        writeWav16(sine(static_cast<std::size_t>(2 * kRate), 1000, 0.4f, kRate), kRate, path("voice.wav"))
            .ok());
    ASSERT_TRUE(
        writeWav16(sine(static_cast<std::size_t>(kRate), 440, 0.4f, kRate), kRate, path("music.wav")).ok());

    auto cap = capture({path("rec.wav"), "--system"}, server_->env());
    ASSERT_TRUE(waitForData(*cap, {kSystemReady})) << cap->err();
    // The dock goes away while the user speaks into the microphone.
    auto voice = play("mic_feed", path("voice.wav"));
    ASSERT_EQ(server_->pactl({"unload-module", module}).status, 0);
    ASSERT_EQ(server_->pactl({"set-default-sink", "speakers"}).status, 0);
    ASSERT_EQ(voice->wait(), 0);
    ASSERT_TRUE(waitForRecordingFrom("speakers.monitor")) << cap->err() << serverState();
    ASSERT_EQ(play("speakers", path("music.wav"))->wait(), 0);
    std::this_thread::sleep_for(200ms);
    cap->signal(SIGTERM);
    EXPECT_EQ(cap->wait(), 0);
    auto sys = readWav16(path("rec.wav"));
    ASSERT_TRUE(sys);
    const double music = tonePower(sys->samples, 440, kRate, 0, sys->samples.size());
    const double voiceInSys = tonePower(sys->samples, 1000, kRate, 0, sys->samples.size());
    EXPECT_GT(music, 100 * voiceInSys) << "music " << music << ", microphone " << voiceInSys;
    EXPECT_FALSE(cap->errHas("system stream stopped")) << cap->err();
    // Recording from whichever output the server made the default when the dock went (then from the one the
    // user chose).
    EXPECT_TRUE(cap->errHas("lumra-capture: [WARN] fallback system: \"Dock\" went away; recording from \""))
        << cap->err();
}

TEST_F(CaptureE2E, KeepsTheRecordingWhenTheSoundServerDies) {
    PrivateSoundServer dying(script(), dir_ / "dying");
    ASSERT_TRUE(dying.running());
    ASSERT_TRUE(
        writeWav16(syllables(static_cast<std::size_t>(kRate), 3, 0.3f, kRate), kRate, path("far.wav")).ok());
    auto cap = capture({path("rec.wav")}, dying.env());
    ASSERT_TRUE(waitForData(*cap, {kSystemReady, kMicReady})) << cap->err();
    ASSERT_EQ(
        ChildProcess({"paplay", "--device=speakers", path("far.wav")}, dying.env(), dir_ / "play").wait(), 0);
    dying.stop();
    ASSERT_TRUE(waitUntil([&] { return cap->errHas("system stream stopped"); }, 5000ms)) << cap->err();
    cap->signal(SIGTERM);
    ASSERT_EQ(cap->wait(), 0) << cap->err();
    EXPECT_TRUE(cap->errHas("lumra-capture: [WARN] system stream stopped: Connection terminated\n"))
        << cap->err();
    EXPECT_TRUE(cap->errHas("lumra-capture: [WARN] mic stream stopped: Connection terminated\n"))
        << cap->err();
    // Stopped while the server is away: it finishes at once with what was recorded.
    EXPECT_TRUE(
        cap->errHas("lumra-capture: [WARN] sound server lost (Connection terminated); keeping what was "
                    "recorded, reconnecting when it is back\n"))
        << cap->err();
    EXPECT_TRUE(cap->errHas("lumra-capture: [WARN] stopped while the sound server was away (")) << cap->err();
    auto sys = readWav16(path("rec.sys.wav"));
    ASSERT_TRUE(sys);
    EXPECT_GE(sys->samples.size(), static_cast<std::size_t>(kRate));
    EXPECT_GT(energy(sys->samples, 0, sys->samples.size()), 0.0);
    EXPECT_TRUE(readWav16(path("rec.mic.wav")));
}

TEST_F(CaptureE2E, ReconnectsWhenTheSoundServerComesBackWithTheGapSilentInBothTracks) {
    // Beside the suite's own server: a socket path under this test's long name would be too long.
    PrivateSoundServer server(script(), root_ / "restarting");
    ASSERT_TRUE(server.running());
    // Different bursts into each source before the loss and after the return.
    const auto second = static_cast<std::size_t>(kRate);
    const std::vector<float> farAfter = syllables(2 * second, 5, 0.3f, kRate);
    const std::vector<float> nearAfter = syllables(2 * second, 9, 0.3f, kRate);
    const std::vector<float> farBefore = syllables(2 * second, 3, 0.3f, kRate);
    const std::vector<float> nearBefore = syllables(2 * second, 7, 0.3f, kRate);
    ASSERT_TRUE(writeWav16(farBefore, kRate, path("far-before.wav")).ok());
    ASSERT_TRUE(writeWav16(nearBefore, kRate, path("near-before.wav")).ok());
    ASSERT_TRUE(writeWav16(farAfter, kRate, path("far-after.wav")).ok());
    ASSERT_TRUE(writeWav16(nearAfter, kRate, path("near-after.wav")).ok());
    auto playBoth = [&](const std::string& far, const std::string& near) {
        ChildProcess farPlayer({"paplay", "--device=speakers", path(far)}, server.env(), dir_ / "play-far");
        ChildProcess nearPlayer({"paplay", "--device=mic_feed", path(near)}, server.env(),
                                dir_ / "play-near");
        return farPlayer.wait() == 0 && nearPlayer.wait() == 0;
    };
    using Clock = std::chrono::steady_clock;
    auto secondsBetween = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };

    const auto spawnedAt = Clock::now();
    auto cap = capture({path("rec.wav"), "--no-echo-cancel"}, server.env());
    ASSERT_TRUE(waitForData(*cap, {kSystemReady, kMicReady})) << cap->err();
    const auto dataAt = Clock::now();
    ASSERT_TRUE(playBoth("far-before.wav", "near-before.wav"));
    server.stop();
    const auto goneAt = Clock::now();
    ASSERT_TRUE(waitUntil([&] { return cap->errHas("sound server lost"); }, 5000ms)) << cap->err();
    std::this_thread::sleep_for(1500ms);
    const auto backAt = Clock::now();
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(waitUntil(
        [&] { return cap->errHas("[WARN] system: padded") && cap->errHas("[WARN] mic: padded"); }, 15000ms))
        << cap->err();
    const auto afterAt = Clock::now();
    ASSERT_TRUE(playBoth("far-after.wav", "near-after.wav"));
    std::this_thread::sleep_for(300ms);
    cap->signal(SIGTERM);
    const auto stoppedAt = Clock::now();
    ASSERT_EQ(cap->wait(), 0) << cap->err();

    for (const char* line :
         {"lumra-capture: [WARN] sound server lost (Connection terminated); keeping what was "
          "recorded, reconnecting when it is back\n",
          "lumra-capture: [WARN] sound server back after ", "lumra-capture: [WARN] system: padded ",
          "lumra-capture: [WARN] mic: padded "}) {
        EXPECT_TRUE(cap->errHas(line)) << line << "\n" << cap->err();
    }
    auto mix = readWav16(path("rec.wav")), sys = readWav16(path("rec.sys.wav")),
         mic = readWav16(path("rec.mic.wav"));
    ASSERT_TRUE(mix && sys && mic) << cap->err();
    for (const auto* wav : {&*mix, &*sys, &*mic}) EXPECT_EQ(wav->rate, kRate);
    // The files cover the whole wall time of the recording, the time without a server included.
    const double sysSeconds = static_cast<double>(sys->samples.size()) / kRate;
    const double micSeconds = static_cast<double>(mic->samples.size()) / kRate;
    EXPECT_GE(sysSeconds, secondsBetween(dataAt, stoppedAt) - 0.5) << cap->err();
    EXPECT_LE(sysSeconds, secondsBetween(spawnedAt, stoppedAt) + 0.5) << cap->err();
    EXPECT_NEAR(micSeconds, sysSeconds, 0.25);
    EXPECT_EQ(mix->samples.size(), std::max(sys->samples.size(), mic->samples.size()));

    // File time 0 is about when the data began. The stretch without a server is silent in both tracks.
    auto at = [&](Clock::time_point t) {
        return static_cast<std::size_t>(std::max(0.0, secondsBetween(dataAt, t)) * kRate);
    };
    const std::size_t quiet = at(goneAt) + static_cast<std::size_t>(0.3 * kRate);
    const std::size_t quietEnd = at(backAt) - static_cast<std::size_t>(0.3 * kRate);
    ASSERT_LT(quiet, quietEnd);
    EXPECT_EQ(energy(sys->samples, quiet, quietEnd), 0.0);
    EXPECT_EQ(energy(mic->samples, quiet, quietEnd), 0.0);
    // What was played after the return sits where the wall clock puts it, and the two tracks stay as well
    // aligned as they were before the loss (the two test sources differ in latency on their own).
    // The bursts all look alike from afar: each pattern is looked for on its own side of the gap.
    auto seconds = [](const Match& m) { return static_cast<double>(m.lag) / kRate; };
    auto findIn = [](const std::vector<float>& track, std::size_t from, std::size_t to,
                     const std::vector<float>& pattern) {
        to = std::min(to, track.size());
        from = std::min(from, to);
        Match m = findPattern(std::vector<float>(track.begin() + from, track.begin() + to), pattern, kRate);
        m.lag += static_cast<std::ptrdiff_t>(from);
        return m;
    };
    const Match farFound = findIn(sys->samples, quietEnd, sys->samples.size(), farAfter);
    const Match nearFound = findIn(mic->samples, quietEnd, mic->samples.size(), nearAfter);
    const Match farEarlier = findIn(sys->samples, 0, quiet, farBefore);
    const Match nearEarlier = findIn(mic->samples, 0, quiet, nearBefore);
    for (const Match* m : {&farFound, &farEarlier}) EXPECT_GT(m->correlation, 0.9);
    // The test microphone runs at 44100 Hz on PulseAudio: its bursts come back through two resamplings.
    for (const Match* m : {&nearFound, &nearEarlier}) EXPECT_GT(m->correlation, 0.7);
    const double expected = secondsBetween(dataAt, afterAt);
    EXPECT_NEAR(seconds(farFound), expected, 0.6);
    EXPECT_NEAR(seconds(nearFound), expected, 0.6);
    const double offsetBefore = seconds(nearEarlier) - seconds(farEarlier);
    const double offsetAfter = seconds(nearFound) - seconds(farFound);
    // Within what two players started side by side on a busy machine and the start-up alignment allow: a
    // track padded wrongly, or one stream's start-up delay taken for part of the gap, is off by more.
    EXPECT_NEAR(offsetAfter, offsetBefore, 0.25) << "the two tracks stay aligned across the gap";
    std::cout << "[e2e] microphone behind the far end: " << offsetBefore << " s before the loss, "
              << offsetAfter << " s after the return (far end at " << seconds(farFound) << " s, played at "
              << expected << " s)\n";
}

// What plays when a recording starts is in it from its first moments, and what plays once a restarted server
// is back, from the server's first moments: a clock already playing in both sources when the run starts, and
// one started as soon as the server is back, each tell which tenth of a second the files begin with.
TEST_F(CaptureE2E, RecordsFromTheStartOfTheRunAndOfTheServersReturn) {
    PrivateSoundServer server(script(), root_ / "clock");
    ASSERT_TRUE(server.running());
    // PulseAudio's null outputs work in blocks of up to 2 s and never rewind: a recorder that comes while one
    // plays, or to one that has just started, gets data only at the next block, which no real device does.
    if (server.pactl({"info"}).out.find("PipeWire") == std::string::npos)
        GTEST_SKIP() << "the private PulseAudio's null outputs do not behave like devices here";
    ASSERT_TRUE(writeWav16(clockSignal(5.9, kRate), kRate, path("clock.wav")).ok());
    auto playClock = [&](const std::string& label) {
        std::vector<std::unique_ptr<ChildProcess>> players;
        for (const char* device : {"speakers", "mic_feed"})
            players.push_back(std::make_unique<ChildProcess>(
                std::vector<std::string>{"paplay", std::string("--device=") + device, path("clock.wav")},
                server.env(), dir_ / (label + "-" + device)));
        return players;
    };
    using Clock = std::chrono::steady_clock;
    auto players = playClock("before");
    const auto played = Clock::now();
    std::this_thread::sleep_for(1200ms);
    const auto spawned = Clock::now();
    auto cap = capture({path("rec.wav"), "--no-echo-cancel"}, server.env());
    ASSERT_TRUE(waitForData(*cap, {kSystemReady, kMicReady})) << cap->err();
    std::this_thread::sleep_for(1500ms);
    server.stop();
    ASSERT_TRUE(waitUntil([&] { return cap->errHas("sound server lost"); }, 5000ms)) << cap->err();
    players.clear();
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(server.start());
    players = playClock("after");
    std::this_thread::sleep_for(2000ms);
    cap->signal(SIGTERM);
    ASSERT_EQ(cap->wait(), 0) << cap->err();
    players.clear();

    // How late each file begins is printed (on an idle machine: within the tenth the run started in, or the
    // next); the checks are loose enough for a loaded one and still catch the second and more that used to be
    // lost. What the player itself takes to start only delays the clock.
    const double startedAt = std::chrono::duration<double>(spawned - played).count();
    const int lastAllowed = static_cast<int>(startedAt / kClockStep) + 5;
    for (const char* track : {"sys", "mic"}) {
        SCOPED_TRACE(track);
        auto wav = readWav16(path(std::string("rec.") + track + ".wav"));
        ASSERT_TRUE(wav);
        const std::vector<float>& x = wav->samples;
        const int first = clockStepAt(x, firstSound(x), kRate);
        std::cout << "[e2e] " << track << ": begins with the clock's tenth " << first
                  << " (the run started in tenth " << static_cast<int>(startedAt / kClockStep) << ")\n";
        EXPECT_LE(first, lastAllowed);
        EXPECT_GE(first, lastAllowed - 8) << "the clock is not read right";
        // After the gap (silence of at least half a second), the clock begins with its first tenth.
        std::size_t quiet = firstSound(x);
        std::size_t gapEnd = 0;
        for (std::size_t i = quiet, run = 0; i < x.size(); ++i) {
            run = std::abs(x[i]) < 0.01f ? run + 1 : 0;
            if (run > static_cast<std::size_t>(0.5 * kRate)) {
                gapEnd = firstSound(x, i);
                break;
            }
        }
        ASSERT_GT(gapEnd, 0u) << "no gap found";
        ASSERT_LT(gapEnd, x.size());
        const int afterGap = clockStepAt(x, gapEnd, kRate);
        std::cout << "[e2e] " << track << ": after the server's return begins with the clock's tenth "
                  << afterGap << "\n";
        EXPECT_LE(afterGap, 4);
    }
}

// Whenever it is stopped, a run leaves complete files (three when both sources delivered), or a clear error
// and a non-zero exit with no file claimed; never a journal left behind for nothing.
void expectCompleteFilesOrAClearError(const ChildProcess& cap, std::optional<int> status,
                                      const std::string& mix) {
    ASSERT_TRUE(status.has_value()) << "the run did not end: " << cap.err();
    const std::string base = mix.substr(0, mix.size() - 4);
    if (*status != 0) {
        EXPECT_EQ(*status, 1) << cap.err();
        EXPECT_TRUE(cap.errHas("lumra-capture [FAIL] ")) << cap.err();
        EXPECT_FALSE(cap.errHas("lumra-capture: wrote ")) << cap.err();
        EXPECT_FALSE(std::filesystem::exists(mix));
        return;
    }
    auto all = readWav16(mix), mic = readWav16(base + ".mic.wav"), sys = readWav16(base + ".sys.wav");
    ASSERT_TRUE(all) << cap.err();
    // A stop before the second source delivered leaves a one-source recording: the mix alone.
    EXPECT_EQ(bool(mic), bool(sys)) << cap.err();
    if (mic && sys) {
        EXPECT_EQ(all->samples.size(), std::max(mic->samples.size(), sys->samples.size()));
    }
    EXPECT_FALSE(std::filesystem::exists(base + ".journal"));
}

TEST_F(CaptureE2E, EveryStopMomentEndsInFilesOrAClearError) {
    struct Moment {
        const char* label;
        bool asTheAppStartsIt;  // started with the stop signals blocked, as the desktop app starts it
        bool afterData;         // wait until both sources deliver before the delay
        std::chrono::milliseconds delay;
        int signal;
        bool secondSignalInTheFinish;
        bool mustWrite;
    };
    const Moment moments[] = {
        {"at once", true, false, 0ms, SIGTERM, false, false},
        {"after 0.1 s", false, false, 100ms, SIGTERM, false, false},
        {"after 1 s", false, false, 1000ms, SIGINT, false, false},
        {"5 s into the data", false, true, 5000ms, SIGTERM, false, true},
        {"again during the finish", false, true, 500ms, SIGTERM, true, true},
        {"a hang-up", false, true, 500ms, SIGHUP, false, true},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.label);
        const std::string mix = path(std::string("stop-") + std::to_string(&m - moments) + ".wav");
        auto cap =
            capture({mix}, server_->env(),
                    m.asTheAppStartsIt ? std::vector<int>{SIGTERM, SIGINT, SIGHUP} : std::vector<int>{});
        if (m.afterData) {
            ASSERT_TRUE(waitForData(*cap, {kSystemReady, kMicReady})) << cap->err();
        }
        std::this_thread::sleep_for(m.delay);
        cap->signal(m.signal);
        if (m.secondSignalInTheFinish) {
            ASSERT_TRUE(waitUntil([&] { return cap->errHas("lumra-capture: sys: "); }, 10000ms))
                << cap->err();
            cap->signal(SIGTERM);
        }
        const auto status = cap->wait();
        if (m.mustWrite) {
            EXPECT_EQ(status, 0) << cap->err();
        }
        expectCompleteFilesOrAClearError(*cap, status, mix);
    }
}

TEST_F(CaptureE2E, AKilledRecordingIsRecoveredUpToItsLastFlush) {
    auto cap = capture({path("rec.wav")}, server_->env());
    ASSERT_TRUE(waitForData(*cap, {kSystemReady, kMicReady})) << cap->err();
    std::this_thread::sleep_for(5000ms);
    cap->signal(SIGKILL);
    cap->wait();
    EXPECT_FALSE(std::filesystem::exists(path("rec.wav")));
    auto journal = readJournal(path("rec.journal"));
    ASSERT_TRUE(journal.ok()) << journal.error();
    const std::size_t sysFrames = journal.value().audio.sys.size();
    // At most the last half second (one flush) is lost of the five recorded.
    EXPECT_GE(sysFrames, static_cast<std::size_t>(4 * kRate));

    auto recovered = sidecar({"--recover", path("rec.wav")}, server_->env());
    ASSERT_EQ(recovered.status, 0) << recovered.err;
    auto mix = readWav16(path("rec.wav")), mic = readWav16(path("rec.mic.wav")),
         sys = readWav16(path("rec.sys.wav"));
    ASSERT_TRUE(mix && mic && sys);
    EXPECT_EQ(sys->samples.size(), sysFrames);
    EXPECT_EQ(mix->samples.size(), std::max(mic->samples.size(), sys->samples.size()));
    EXPECT_FALSE(std::filesystem::exists(path("rec.journal")));
    EXPECT_NE(recovered.err.find("lumra-capture: wrote channels → "), std::string::npos) << recovered.err;
}

// A small disk of its own for the recordings folder; skipped where no tmpfs can be mounted.
struct SmallDisk {
    explicit SmallDisk(std::filesystem::path dir, const char* size) : at(std::move(dir)) {
        std::filesystem::create_directories(at);
        mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
        if (!mounted) error = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted) ::umount2(at.c_str(), MNT_DETACH);
    }
    std::filesystem::path at;
    bool mounted = false;
    std::string error;
};

TEST_F(CaptureE2E, ADiskWithoutRoomForARecordingIsRefusedAtOnceAndLeavesTheOlderFileAlone) {
    SmallDisk disk(dir_ / "small-disk", "1m");
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.error;
    const std::string mix = (disk.at / "rec.wav").string();
    std::ofstream(mix) << "an older recording";
    auto cap = capture({mix}, server_->env());
    EXPECT_EQ(cap->wait(), 1) << cap->err();
    EXPECT_TRUE(cap->errHas("lumra-capture [FAIL] cannot record to " + mix +
                            ": the disk is full (no room for a "
                            "recording in " +
                            disk.at.string() + ")"))
        << cap->err();
    EXPECT_EQ(readText(mix), "an older recording");
}

// 70 MiB: the room kept back and a few seconds more. The recording says the disk is low at once, stops taking
// samples when only the room for its files is left, and ends by itself with those files written.
TEST_F(CaptureE2E, AFullDiskEndsTheRecordingWithTheFilesOfWhatWasKept) {
    SmallDisk disk(dir_ / "small-disk", "70m");
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.error;
    const std::string mix = (disk.at / "rec.wav").string();
    auto cap = capture({mix}, server_->env());
    ASSERT_TRUE(waitForData(*cap, {kSystemReady, kMicReady})) << cap->err();
    EXPECT_TRUE(
        waitUntil([&] { return cap->errHas("[WARN] disk full: stopped taking samples after "); }, 30000ms))
        << cap->err();
    EXPECT_EQ(cap->wait(), 0) << cap->err();
    EXPECT_TRUE(
        cap->errHas("lumra-capture: [WARN] disk low: 0 min of recording space left in " + disk.at.string()))
        << cap->err();
    EXPECT_TRUE(cap->errHas("s; finishing what was recorded\n")) << cap->err();
    EXPECT_TRUE(cap->errHas("lumra-capture: wrote channels → ")) << cap->err();
    EXPECT_FALSE(cap->errHas("[WARN] journal: ")) << cap->err();
    const auto recorded = readWav16(mix);
    ASSERT_TRUE(recorded);
    EXPECT_GT(recorded->samples.size(), 48000u);
    EXPECT_FALSE(std::filesystem::exists(journalPath(mix)));
}

}  // namespace
}  // namespace lumra
