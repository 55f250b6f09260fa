// The commands against the real lumra-capture of this build and a private sound server
// (scripts/testenv/pulse-server.sh, started here and stopped by its pid at the end).

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

}  // namespace
}  // namespace lumra::desktop
