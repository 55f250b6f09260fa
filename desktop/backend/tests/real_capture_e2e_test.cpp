// The commands against the real lumra-capture of this build and a private sound server
// (scripts/testenv/pulse-server.sh, started here and stopped by its pid at the end).

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

#include "child_process.h"
#include "test_support.h"

namespace lumra::desktop {
namespace {

using namespace test;

constexpr auto kRecordingLength = std::chrono::milliseconds(1500);
constexpr std::uintmax_t kJournalWithSamples = 64 * 1024;

// Starts the server before the first test and stops it after the last one.
class SoundServer : public ::testing::Environment {
  public:
    void SetUp() override {
        // The capture tool writes its echo canceller's log into the home folder: a private one here.
        ::setenv("HOME", home_.path().c_str(), 1);
        const auto started =
            runCollectingOutput({LUMRA_PULSE_SERVER_SCRIPT, {"start", dir_.path().string()}});
        ASSERT_TRUE(started.ok() && exitedSuccessfully(started.value().waitStatus))
            << "sound server did not start";
        const auto env = runCollectingOutput({LUMRA_PULSE_SERVER_SCRIPT, {"env", dir_.path().string()}});
        ASSERT_TRUE(env.ok());
        // Lines of the form: export NAME='value'
        const std::regex line("export ([A-Z_]+)='([^']*)'");
        std::istringstream text(env.value().out);
        for (std::string l; std::getline(text, l);) {
            std::smatch m;
            if (std::regex_match(l, m, line)) ::setenv(m[1].str().c_str(), m[2].str().c_str(), 1);
        }
    }
    void TearDown() override {
        // Stopping is best effort: the server may already be gone.
        (void)runCollectingOutput({LUMRA_PULSE_SERVER_SCRIPT, {"stop", dir_.path().string()}});
    }

  private:
    TempDir dir_;
    TempDir home_;
};

const auto* const kServer = ::testing::AddGlobalTestEnvironment(new SoundServer);

nlohmann::json listing(CommandSurface& surface, const char* command) {
    const auto reply = surface.invoke(command, "");
    EXPECT_TRUE(reply.ok) << reply.payload;
    return nlohmann::json::parse(nlohmann::json::parse(reply.payload).get<std::string>());
}

// An idle test output starts delivering up to 2 s after a recorder connects: waits until the tool's journal
// beside `mix` holds samples (its 24-byte header, then records).
void awaitSamples(const std::string& mix) {
    const std::string journal = mix.substr(0, mix.size() - 4) + ".journal";
    for (int i = 0; i < 200; ++i) {
        std::error_code error;
        if (fs::file_size(journal, error) > kJournalWithSamples && !error) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool listsDevice(const nlohmann::json& list, const std::string& id) {
    for (const auto& device : list["devices"]) {
        if (device["id"] == id) return true;
    }
    return false;
}

TEST(RealCaptureTool, ListsAndSwitchesDevices) {
    PrivateFolders folders;
    CommandSurface surface(folders.options());
    const auto inputs = listing(surface, "list_input_devices");
    EXPECT_TRUE(listsDevice(inputs, "internal_mic")) << inputs.dump();
    const auto outputs = listing(surface, "list_output_devices");
    EXPECT_TRUE(listsDevice(outputs, "headphones")) << outputs.dump();
    EXPECT_EQ(outputs["default"], "speakers");

    EXPECT_EQ(surface.invoke("set_output_device", R"({"uid":"headphones"})").payload, "null");
    EXPECT_EQ(listing(surface, "list_output_devices")["default"], "headphones");
    EXPECT_EQ(surface.invoke("set_output_device", R"({"uid":"speakers"})").payload, "null");

    const auto unknown = surface.invoke("set_output_device", R"({"uid":"no-such-output"})");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.payload, "lumra-capture [FAIL] output device 'no-such-output' not found");
}

TEST(RealCaptureTool, RecordsStopsAndReadsTheFiles) {
    PrivateFolders recordings;
    CommandSurface surface(recordings.options());
    const auto started = surface.invoke("start_capture", R"({"sources":{"system":true,"microphone":true}})");
    ASSERT_TRUE(started.ok) << started.payload;
    const std::string mixPath = nlohmann::json::parse(started.payload).get<std::string>();
    awaitSamples(mixPath);
    std::this_thread::sleep_for(kRecordingLength);
    const auto stopped = surface.invoke("stop_capture", "");
    ASSERT_TRUE(stopped.ok) << stopped.payload;
    EXPECT_EQ(stopped.payload, started.payload);

    const auto mix = surface.invoke("read_recording_base64", R"({"path":)" + started.payload + "}");
    ASSERT_TRUE(mix.ok) << mix.payload;
    EXPECT_EQ(mix.payload.rfind("\"UklGR", 0), 0u) << "not a RIFF file";  // "RIFF" in Base64
}

// The app killed outright (SIGKILL, a crash): the capture tool it started is told by the kernel, finishes
// and writes its files instead of recording on with nobody left to stop it.
TEST(RealCaptureTool, ARecordingOutlivesNoKilledApp) {
    PrivateFolders recordings;
    int pathPipe[2];
    ASSERT_EQ(::pipe(pathPipe), 0);
    const pid_t app = ::fork();
    ASSERT_GE(app, 0);
    if (app == 0) {
        ::close(pathPipe[0]);
        CommandSurface surface(recordings.options());
        const auto started = surface.invoke("start_capture", R"({"sources":[true,true]})");
        const std::string answer =
            started.ok ? nlohmann::json::parse(started.payload).get<std::string>() : "";
        (void)!::write(pathPipe[1], answer.data(), answer.size());
        ::close(pathPipe[1]);
        for (;;) ::pause();
    }
    ::close(pathPipe[1]);
    std::string mix;
    char buffer[512];
    for (ssize_t n; (n = ::read(pathPipe[0], buffer, sizeof buffer)) > 0;)
        mix.append(buffer, static_cast<std::size_t>(n));
    ::close(pathPipe[0]);
    ASSERT_FALSE(mix.empty()) << "the app did not start a recording";
    awaitSamples(mix);
    std::this_thread::sleep_for(kRecordingLength);
    ::kill(app, SIGKILL);
    ::waitpid(app, nullptr, 0);

    const std::string base = mix.substr(0, mix.size() - 4);
    for (int i = 0; i < 400 && (fs::exists(base + ".journal") || !fs::exists(base + ".sys.wav")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(mix));
    EXPECT_TRUE(fs::exists(base + ".mic.wav"));
    EXPECT_TRUE(fs::exists(base + ".sys.wav"));
    EXPECT_FALSE(fs::exists(base + ".journal"));
}

// The length in seconds of a 16-bit mono WAV file with a 44-byte header.
double wavSeconds(const std::string& path) {
    const std::string bytes = readFile(path);
    if (bytes.size() < 44) return 0;
    std::uint32_t rate = 0;
    std::memcpy(&rate, bytes.data() + 24, sizeof rate);
    return rate == 0 ? 0 : static_cast<double>(bytes.size() - 44) / 2.0 / rate;
}

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A pause is left out of the files, and the page follows it from the tool's own lines, with levels.
TEST(RealCaptureTool, PausesAndResumesWhileThePageIsTold) {
    PrivateFolders recordings;
    RecordedEvents events;
    auto options = recordings.options();
    options.events = &events;
    CommandSurface surface(options);
    const auto started = surface.invoke("start_capture", R"({"sources":{"system":true,"microphone":true}})");
    ASSERT_TRUE(started.ok) << started.payload;
    const std::string mix = nlohmann::json::parse(started.payload).get<std::string>();
    const auto begun = Clock::now();
    ASSERT_TRUE(
        events.await("capture://state", [](const nlohmann::json& e) { return e["state"] == "recording"; }));
    awaitSamples(mix);
    for (const char* source : {"mic", "system"}) {
        EXPECT_TRUE(events.await("capture://level", [&](const nlohmann::json& e) {
            return e["source"] == source;
        })) << source;
    }
    std::this_thread::sleep_for(1000ms);

    EXPECT_EQ(surface.invoke("pause_capture", "").payload, "null");
    ASSERT_TRUE(
        events.await("capture://state", [](const nlohmann::json& e) { return e["state"] == "paused"; }));
    std::this_thread::sleep_for(2000ms);
    const auto status = nlohmann::json::parse(surface.invoke("capture_status", "").payload);
    EXPECT_EQ(status["paused"], true);
    EXPECT_TRUE(status["micName"].is_string()) << status.dump();
    EXPECT_EQ(surface.invoke("resume_capture", "").payload, "null");
    std::size_t recordingStates = 0;
    ASSERT_TRUE(events.await("capture://state", [&](const nlohmann::json& e) {
        return e["state"] == "recording" && ++recordingStates == 2;
    }));
    const auto pausedMs = nlohmann::json::parse(surface.invoke("capture_status", "").payload)["pausedMs"];
    EXPECT_GE(pausedMs.get<std::int64_t>(), 1900);
    std::this_thread::sleep_for(1000ms);

    const auto stopped = surface.invoke("stop_capture", "");
    const double elapsed = std::chrono::duration<double>(Clock::now() - begun).count();
    ASSERT_TRUE(stopped.ok) << stopped.payload;
    const auto ended = events.await("capture://ended");
    ASSERT_TRUE(ended);
    EXPECT_EQ((*ended)["how"], "finished");
    // The two seconds paused are not in the files: at most what ran less the pause.
    const double recorded = wavSeconds(mix);
    EXPECT_GT(recorded, 1.0);
    EXPECT_LT(recorded, elapsed - pausedMs.get<double>() / 1000.0 + 0.2)
        << "recorded " << recorded << " of " << elapsed;
}

// A stand-in call (another program recording from the microphone, with a name of its own) appears in the
// watcher, and the call prompt offers to record it.
TEST(RealCaptureTool, WatchSeesAnotherApplicationAndThePromptOffersToRecordIt) {
    PrivateFolders folders{true};
    RecordedEvents events;
    struct Notices : NotificationService {
        std::mutex mutex;
        std::vector<std::string> titles;
        void show(const Notification& n) override {
            std::lock_guard guard(mutex);
            titles.push_back(n.title);
        }
        void withdraw(const std::string&) override {}
    } notices;
    auto options = folders.options();
    options.events = &events;
    options.notifications = &notices;
    options.callPromptTimings = {500ms, 1000ms};
    CommandSurface surface(options);
    const auto picture = surface.invoke("start_watching", "");
    ASSERT_TRUE(picture.ok) << picture.payload;
    ASSERT_EQ(nlohmann::json::parse(picture.payload)["event"], "state") << picture.payload;

    // Started through a shell that leaves it behind: a program this process started would be the app's own.
    const auto shell = runCollectingOutput(
        {"sh",
         {"-c",
          "parecord '--client-name=Stand-in Call' --device=internal_mic --raw /dev/null >/dev/null 2>&1 & "
          "echo $!"},
         true});
    ASSERT_TRUE(shell.ok() && exitedSuccessfully(shell.value().waitStatus));
    const pid_t call = std::stoi(shell.value().out);
    const auto appeared = events.await(
        "watch://event",
        [](const nlohmann::json& e) {
            return e["event"] == "capture-started" && e["capture"]["app"] == "Stand-in Call";
        },
        5s);
    const auto detected = events.await(
        "call://detected", [](const nlohmann::json&) { return true; }, 5s);
    ::kill(call, SIGTERM);
    ASSERT_TRUE(appeared);
    ASSERT_TRUE(detected);
    EXPECT_EQ((*detected)["app"], "Stand-in Call");
    // The notification follows the event.
    std::vector<std::string> titles;
    for (int i = 0; i < 200 && titles.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        std::lock_guard guard(notices.mutex);
        titles = notices.titles;
    }
    EXPECT_EQ(titles, std::vector<std::string>{"Call detected in Stand-in Call"});
    EXPECT_TRUE(events.await(
        "watch://event", [](const nlohmann::json& e) { return e["event"] == "capture-ended"; }, 5s));
    EXPECT_TRUE(events.await(
        "call://ended", [](const nlohmann::json&) { return true; }, 5s));
}

}  // namespace
}  // namespace lumra::desktop
