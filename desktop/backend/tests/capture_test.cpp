// Capture control against a real child: the test double of lumra-capture, found in an installed tree's
// resource folder, recording its arguments and writing its files only after SIGTERM.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>

#include "capture_state.h"
#include "test_support.h"

namespace lumra::desktop {
namespace {

using namespace test;

constexpr auto kPollStep = std::chrono::milliseconds(10);
constexpr int kPollLimit = 500;

// The double writes "<output>.args" once it is ready for the stop signal.
std::vector<std::string> awaitArguments(const std::string& outputPath) {
    const fs::path record = outputPath + ".args";
    for (int i = 0; i < kPollLimit && !fs::exists(record); ++i) std::this_thread::sleep_for(kPollStep);
    std::vector<std::string> lines;
    std::istringstream text(readFile(record));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

class CaptureTest : public ::testing::Test {
  protected:
    TempDir root;
    TempDir recordings;
    ScopedEnv tmpdir{"TMPDIR", recordings.path().string()};
    ScopedEnv early{"FAKE_CAPTURE_EXIT_EARLY", std::nullopt};
    CommandSurface surface{{makeInstalledTree(root.path()), nullptr, "/nonexistent/lumra-capture"}};

    std::string start(const std::string& sources) {
        const auto reply = surface.invoke("start_capture", R"({"sources":)" + sources + "}");
        EXPECT_TRUE(reply.ok) << reply.payload;
        return nlohmann::json::parse(reply.payload).get<std::string>();
    }
};

TEST_F(CaptureTest, StartThenStopWritesTheFilesBeforeAnswering) {
    const std::string path = start(R"({"system":true,"microphone":true})");
    EXPECT_TRUE(std::regex_match(path, std::regex(recordings.path().string() + "/lumra-[0-9]{13}\\.wav")))
        << path;
    EXPECT_EQ(awaitArguments(path), (std::vector<std::string>{path, "--system", "--mic"}));

    const auto second = surface.invoke("start_capture", R"({"sources":{"system":true,"microphone":false}})");
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.payload, "Already recording");

    const auto stopped = surface.invoke("stop_capture", "");
    ASSERT_TRUE(stopped.ok) << stopped.payload;
    EXPECT_EQ(stopped.payload, jsonText(path));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(fs::exists(path.substr(0, path.size() - 4) + ".mic.wav"));
    EXPECT_TRUE(fs::exists(path.substr(0, path.size() - 4) + ".sys.wav"));

    const auto again = surface.invoke("stop_capture", "");
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.payload, "Not recording");
}

struct ArgumentCase {
    const char* label;
    const char* sources;
    std::vector<std::string> flags;  // after the output path
};

TEST_F(CaptureTest, PassesTheSourcesAsFlags) {
    const ArgumentCase cases[] = {
        {"system only drops the device",
         R"({"system":true,"microphone":false,"micDevice":"usb-1"})",
         {"--system"}},
        {"empty device is the default", R"({"system":false,"microphone":true,"micDevice":""})", {"--mic"}},
        {"both with a device", R"([true,true,"usb-1"])", {"--system", "--mic", "--mic-device", "usb-1"}},
        {"enhanced echo removal",
         R"({"system":true,"microphone":true,"enhancedEchoCancel":true})",
         {"--system", "--mic", "--echo-cancel=enhanced"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = start(c.sources);
        auto expected = c.flags;
        expected.insert(expected.begin(), path);
        EXPECT_EQ(awaitArguments(path), expected);
        EXPECT_TRUE(surface.invoke("stop_capture", "").ok);
    }
}

TEST_F(CaptureTest, RefusesAnEmptySourceSetAndStopWhenIdle) {
    const auto none = surface.invoke("start_capture", R"({"sources":[false,false]})");
    EXPECT_EQ(none.payload, "Select at least one audio source");
    const auto stop = surface.invoke("stop_capture", "");
    EXPECT_EQ(stop.payload, "Not recording");
}

TEST_F(CaptureTest, AToolThatEndedByItselfStillBlocksUntilStopped) {
    ScopedEnv exitEarly("FAKE_CAPTURE_EXIT_EARLY", "1");
    const std::string path = start("[false,true]");
    awaitArguments(path);
    EXPECT_EQ(surface.invoke("start_capture", "{\"sources\":[true,true]}").payload, "Already recording");
    const auto stopped = surface.invoke("stop_capture", "");
    EXPECT_TRUE(stopped.ok);
    EXPECT_EQ(stopped.payload, jsonText(path));
    EXPECT_FALSE(fs::exists(path));  // the tool wrote nothing; only reading the file will tell
}

TEST(CaptureLaunch, AMissingToolNamesTheFallbackPathAndLeavesTheStateIdle) {
    TempDir emptyRoot;
    TempDir recordings;
    ScopedEnv tmpdir("TMPDIR", recordings.path().string());
    const std::string fallback = (emptyRoot.path() / "sidecar" / "lumra-capture").string();
    CommandSurface surface({(emptyRoot.path() / "bin").string(), nullptr, fallback});

    const auto failed = surface.invoke("start_capture", "{\"sources\":[true,false]}");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.payload,
              "Failed to launch capture sidecar at " + fallback + ": No such file or directory (os error 2)");
    EXPECT_EQ(surface.invoke("stop_capture", "").payload, "Not recording");

    // Once the tool is in place, the next start succeeds.
    fs::create_directories(fs::path(fallback).parent_path());
    fs::create_symlink(fakeCapturePath(), fallback);
    EXPECT_TRUE(surface.invoke("start_capture", "{\"sources\":[true,false]}").ok);
    EXPECT_TRUE(surface.invoke("stop_capture", "").ok);
}

TEST(CaptureState, AFailureInsideTheLockPoisonsEveryLaterCall) {
    CaptureState state;
    EXPECT_THROW(state.withActive([](std::optional<ActiveCapture>&) -> Outcome<std::string> {
        throw std::runtime_error("body failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(state.stop().error(), kPoisonedLock);
    EXPECT_EQ(state.start(Sources{true, false, std::nullopt}, "/bin/true").error(), kPoisonedLock);
}

TEST(CaptureState, OutputPathLiesInTheTemporaryFolder) {
    EXPECT_EQ(recordingPath("/tmp", 1700000000000), "/tmp/lumra-1700000000000.wav");
    EXPECT_EQ(recordingPath("/var/tmp/", 5), "/var/tmp/lumra-5.wav");
    {
        ScopedEnv unset("TMPDIR", std::nullopt);
        EXPECT_EQ(recordingFolder(), "/tmp");
    }
    ScopedEnv empty("TMPDIR", "");
    EXPECT_EQ(recordingFolder(), "/tmp");
}

}  // namespace
}  // namespace lumra::desktop
