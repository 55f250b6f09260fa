// Capture control against a real child: the test double of lumra-capture, found in an installed tree's
// resource folder, recording its arguments and writing its files only after SIGTERM.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>

#include "capture_state.h"
#include "recordings_folder.h"
#include "test_support.h"

namespace lumra::desktop {
namespace {

using namespace test;

// Drives start_capture, stop_capture, capture_status and related commands through a CommandSurface
// whose sidecar is the capture double in a temporary installed tree. Each test then checks the
// child's recorded arguments, the files it leaves and the replies. Each CaptureTest gets its own
// temp root, private recordings folder and event recorder, all declared before the surface that
// uses them. Environment variables such as FAKE_CAPTURE_EXIT_EARLY steer the double for one scope.
// Waits poll in 10 ms steps up to 500 times, about five seconds.
constexpr auto kPollStep = std::chrono::milliseconds(10);
constexpr int kPollLimit = 500;

// The double writes "<output>.args" once it is ready for the stop signal.
std::vector<std::string> awaitArguments(const std::string& outputPath) {
    // The record is the output path with .args appended, e.g. /r/lumra-1.wav.args. Its presence
    // means the child is ready, so callers stop only after this returns.
    const fs::path record = outputPath + ".args";
    for (int i = 0; i < kPollLimit && !fs::exists(record); ++i) std::this_thread::sleep_for(kPollStep);
    std::vector<std::string> lines;
    std::istringstream text(readFile(record));
    // Each line is one argument, the output path first.
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

class CaptureTest : public ::testing::Test {
  protected:
    TempDir root;
    PrivateFolders recordings;
    // Keeps FAKE_CAPTURE_EXIT_EARLY unset for every test unless a test sets it in a narrower
    // scope.
    ScopedEnv early{"FAKE_CAPTURE_EXIT_EARLY", std::nullopt};
    RecordedEvents events;
    // An immediately invoked lambda attaches events to the options before the surface is built.
    // This relies on root, recordings and events being declared above surface.
    CommandSurface surface{[this] {
        // The fallback path does not exist, so the tool can only be found in the installed tree.
        auto o = recordings.options(makeInstalledTree(root.path()), "/nonexistent/lumra-capture");
        o.events = &events;
        return o;
    }()};

    std::string start(const std::string& sources) {
        // The sources text is spliced in raw, so callers can pass the object form, the array form
        // or null.
        const auto reply = surface.invoke("start_capture", R"({"sources":)" + sources + "}");
        EXPECT_TRUE(reply.ok) << reply.payload;
        // A successful start answers the output path as a JSON string.
        return nlohmann::json::parse(reply.payload).get<std::string>();
    }
};

TEST_F(CaptureTest, StartThenStopWritesTheFilesBeforeAnswering) {
    const std::string path = start(R"({"system":true,"microphone":true})");
    // The name is lumra- followed by 13 digits, directly inside the recordings folder.
    EXPECT_TRUE(std::regex_match(path, std::regex(recordings.path().string() + "/lumra-[0-9]{13}\\.wav")))
        << path;
    EXPECT_EQ(awaitArguments(path), (std::vector<std::string>{path, "--system", "--mic"}));

    // While the first child runs, any second start is refused, whatever its sources.
    const auto second = surface.invoke("start_capture", R"({"sources":{"system":true,"microphone":false}})");
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.payload, "Already recording");

    const auto stopped = surface.invoke("stop_capture", "");
    ASSERT_TRUE(stopped.ok) << stopped.payload;
    // Stop answers the same path, and by then the main file and both per-source files exist.
    EXPECT_EQ(stopped.payload, jsonText(path));
    EXPECT_TRUE(fs::exists(path));
    // Dropping the last 4 characters removes .wav, so /r/lumra-1.wav gives /r/lumra-1.mic.wav.
    EXPECT_TRUE(fs::exists(path.substr(0, path.size() - 4) + ".mic.wav"));
    EXPECT_TRUE(fs::exists(path.substr(0, path.size() - 4) + ".sys.wav"));

    const auto again = surface.invoke("stop_capture", "");
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.payload, "Not recording");
}

// Stopped before the tool has even set itself up: the stop waits for it, and it finishes as usual.
TEST_F(CaptureTest, AStopTheMomentTheToolStartsStillFinishesIt) {
    // Each stop is sent right after its start, without awaiting the arguments. Five runs give a
    // stop that races the child's setup several chances to land early.
    for (int run = 0; run < 5; ++run) {
        const std::string path = start(R"({"system":true,"microphone":true})");
        const auto stopped = surface.invoke("stop_capture", "");
        ASSERT_TRUE(stopped.ok) << stopped.payload;
        EXPECT_TRUE(fs::exists(path));
    }
}

TEST_F(CaptureTest, StatusDescribesOnlyARecordingWhoseToolStillRuns) {
    using nlohmann::json;
    const auto status = [&] {
        const auto reply = surface.invoke("capture_status", "");
        EXPECT_TRUE(reply.ok) << reply.payload;
        return json::parse(reply.payload);
    };
    EXPECT_EQ(status(), nullptr);

    const std::string path = start(R"({"system":true,"microphone":true,"micDevice":"usb-1"})");
    awaitArguments(path);
    // Waiting for the recording state event first means status is read only after the child has
    // reported in.
    ASSERT_TRUE(events.await("capture://state", [](const json& e) { return e["state"] == "recording"; }));
    const std::string name = fs::path(path).filename().string();
    // Strips the 6-character lumra- prefix and the 4-character .wav suffix.
    // lumra-1700000000000.wav has 23 characters, so substr(6, 13) yields the number status reports
    // as startedAt.
    const std::int64_t startedAt = std::stoll(name.substr(6, name.size() - 10));
    // Fields the start did not send appear with defaults (enhancedEchoCancel false, not paused, 0
    // ms paused), alongside micName and startedBy.
    EXPECT_EQ(status(),
              json::parse(R"({"path":)" + jsonText(path) + R"(,"startedAt":)" + std::to_string(startedAt) +
                          R"(,"sources":{"system":true,"microphone":true,"micDevice":"usb-1",
                                       "enhancedEchoCancel":false},
                            "paused":false,"pausedMs":0,"micName":"Desk mic","startedBy":"user"})"));
    EXPECT_TRUE(surface.invoke("stop_capture", "").ok);
    EXPECT_EQ(status(), nullptr);

    std::string failed;
    {
        // Only this start sees the exit-early variable; its scope ends before the polling.
        ScopedEnv exitEarly("FAKE_CAPTURE_EXIT_EARLY", "1");
        failed = start("[false,true]");
        awaitArguments(failed);
    }
    json seen = status();
    // Status turns null once the backend notices the child has exited, which may take several
    // polls.
    for (int i = 0; i < kPollLimit && !seen.is_null(); ++i) {
        std::this_thread::sleep_for(kPollStep);
        seen = status();
    }
    EXPECT_EQ(seen, nullptr);
    // Files of a tool that is no longer running are offered for upload like any finished recording.
    std::ofstream(failed, std::ios::binary) << "RIFF";
    const auto pending = json::parse(surface.invoke("list_pending_recordings", "").payload);
    // Two entries: the failed recording and the one stopped earlier in this test, with the failed
    // one first.
    ASSERT_EQ(pending.size(), 2u) << pending.dump();
    EXPECT_EQ(pending[0]["path"], failed);
    // Its stop still answers what became of it, in the tool's own words.
    EXPECT_EQ(surface.invoke("stop_capture", "").payload,
              "lumra-capture [FAIL] cannot record to " + failed + ": the fake gave up");
    EXPECT_EQ(status(), nullptr);
}

// One start case: sources in any accepted JSON form, and the flags the child should receive after
// its output path.
struct ArgumentCase {
    const char* label;
    const char* sources;
    std::vector<std::string> flags;  // after the output path
};

TEST_F(CaptureTest, PassesTheSourcesAsFlags) {
    // micDevice is dropped when the microphone is off or the id is empty. The array form reads
    // [system, microphone, device], and enhancedEchoCancel true adds --echo-cancel=enhanced after
    // the source flags.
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

// A recording the page did not start (the status icon, --record) records what the recorder last chose.
TEST_F(CaptureTest, WithoutSourcesTheSavedChoiceIsRecorded) {
    // An empty argument text and an explicit null sources both fall back to the saved choice.
    // Before anything is saved, that choice records system and mic.
    for (const char* args : {"", R"({"sources":null})"}) {
        SCOPED_TRACE(args);
        auto started = surface.invoke("start_capture", args);
        ASSERT_TRUE(started.ok) << started.payload;
        std::string path = nlohmann::json::parse(started.payload).get<std::string>();
        EXPECT_EQ(awaitArguments(path), (std::vector<std::string>{path, "--system", "--mic"}));
        EXPECT_TRUE(surface.invoke("stop_capture", "").ok);
    }
    // Saving recordSources changes what later starts without sources record.
    ASSERT_TRUE(
        surface
            .invoke(
                "set_app_settings",
                R"({"settings":{"recordSources":{"system":false,"microphone":true,"micDevice":"usb-1"}}})")
            .ok);
    // start wraps null under the sources key, the same as the second form above.
    const std::string path = start("null");
    EXPECT_EQ(awaitArguments(path), (std::vector<std::string>{path, "--mic", "--mic-device", "usb-1"}));
    EXPECT_TRUE(surface.invoke("stop_capture", "").ok);
}

TEST_F(CaptureTest, RefusesAnEmptySourceSetAndStopWhenIdle) {
    // [false,false] names no source and is refused with this text.
    const auto none = surface.invoke("start_capture", R"({"sources":[false,false]})");
    EXPECT_EQ(none.payload, "Select at least one audio source");
    const auto stop = surface.invoke("stop_capture", "");
    EXPECT_EQ(stop.payload, "Not recording");
}

TEST_F(CaptureTest, AToolThatEndedByItselfNoLongerBlocksTheNextRecording) {
    {
        // Both children started in this scope end by themselves.
        ScopedEnv exitEarly("FAKE_CAPTURE_EXIT_EARLY", "1");
        const std::string failed = start("[false,true]");
        awaitArguments(failed);
        // Its stop answers why it failed, in the tool's own words.
        const auto stopped = surface.invoke("stop_capture", "");
        EXPECT_FALSE(stopped.ok);
        EXPECT_EQ(stopped.payload, "lumra-capture [FAIL] cannot record to " + failed + ": the fake gave up");
        // This second child also ends by itself, but the backend may still count it as running
        // when the loop below begins.
        const std::string ended = start("[false,true]");
        awaitArguments(ended);
    }
    // Once it has ended, the next Record starts a new recording instead of answering "Already recording".
    CommandReply reply;
    // Retries every 10 ms, at most 500 times; while waiting, the only refusal tolerated is Already
    // recording.
    for (int i = 0; i < kPollLimit; ++i) {
        reply = surface.invoke("start_capture", R"({"sources":[true,true]})");
        if (reply.ok) break;
        ASSERT_EQ(reply.payload, "Already recording");
        std::this_thread::sleep_for(kPollStep);
    }
    ASSERT_TRUE(reply.ok) << reply.payload;
    const std::string path = nlohmann::json::parse(reply.payload).get<std::string>();
    awaitArguments(path);
    const auto stopped = surface.invoke("stop_capture", "");
    EXPECT_TRUE(stopped.ok) << stopped.payload;
    EXPECT_EQ(stopped.payload, jsonText(path));
}

TEST_F(CaptureTest, AFailedRecordingIsAnErrorAndTheNextOneWorks) {
    struct FailureCase {
        const char* label;
        const char* env;
        std::string answer;
    };
    // The first double reports failure at stop; the second ends as if it had succeeded but leaves
    // no file. Answers are matched by suffix because the full text has more before it.
    const FailureCase cases[] = {
        {"the tool failed", "FAKE_CAPTURE_FAIL_AT_STOP",
         "lumra-capture [FAIL] nothing was recorded: no source delivered any audio"},
        {"the tool claimed success without the file", "FAKE_CAPTURE_WRITE_NOTHING", " was not written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        {
            ScopedEnv failing(c.env, "1");
            const std::string path = start("[true,true]");
            awaitArguments(path);
            const auto stopped = surface.invoke("stop_capture", "");
            EXPECT_FALSE(stopped.ok);
            EXPECT_TRUE(stopped.payload.ends_with(c.answer)) << stopped.payload;
        }
        // A system-only start right afterwards shows the failure left the state idle.
        const std::string next = start("[true,false]");
        awaitArguments(next);
        EXPECT_EQ(surface.invoke("stop_capture", "").payload, jsonText(next));
    }
}

TEST_F(CaptureTest, ADeviceIdIsNeverTakenForAnOption) {
    // Each id begins with a dash, so handed on, the tool could read it as an option. All are
    // refused before any child starts, as the final stop confirms.
    for (const char* id : {"--list-input-devices", "--no-echo-cancel", "-x"}) {
        const auto reply = surface.invoke(
            "start_capture",
            nlohmann::json{{"sources", {{"system", true}, {"microphone", true}, {"micDevice", id}}}}.dump());
        EXPECT_FALSE(reply.ok) << id;
        EXPECT_EQ(reply.payload, std::string("Not a microphone id: ") + id);
    }
    EXPECT_EQ(surface.invoke("stop_capture", "").payload, "Not recording");
}

TEST_F(CaptureTest, RecordingsFolderIsPrivate) {
    const std::string path = start("[true,false]");
    awaitArguments(path);
    EXPECT_TRUE(surface.invoke("stop_capture", "").ok);
    struct stat info {};
    ASSERT_EQ(::stat(recordings.path().c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits, and 0700 means owner-only access.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(fs::path(path).parent_path(), recordings.path());
}

TEST(CaptureLaunch, AMissingToolNamesTheFallbackPathAndLeavesTheStateIdle) {
    TempDir emptyRoot;
    PrivateFolders recordings;
    // The bin folder holds no installed tree, so lookup falls back to this path, which does not
    // exist yet.
    const std::string fallback = (emptyRoot.path() / "sidecar" / "lumra-capture").string();
    CommandSurface surface(recordings.options((emptyRoot.path() / "bin").string(), fallback));

    const auto failed = surface.invoke("start_capture", "{\"sources\":[true,false]}");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.payload,
              "Failed to launch capture sidecar at " + fallback + ": No such file or directory (os error 2)");
    EXPECT_EQ(surface.invoke("stop_capture", "").payload, "Not recording");

    // Once the tool is in place, the next start succeeds.
    fs::create_directories(fs::path(fallback).parent_path());
    // The tool is looked up again on each start, so placing it now is enough without a new
    // surface.
    fs::create_symlink(fakeCapturePath(), fallback);
    const auto started = surface.invoke("start_capture", "{\"sources\":[true,false]}");
    ASSERT_TRUE(started.ok) << started.payload;
    awaitArguments(nlohmann::json::parse(started.payload).get<std::string>());
    EXPECT_TRUE(surface.invoke("stop_capture", "").ok);
}

TEST(CaptureState, AFailureInsideTheLockPoisonsEveryLaterCall) {
    CaptureState state;
    // The exception escapes withActive, and after it every later operation returns kPoisonedLock
    // instead of running.
    EXPECT_THROW(state.withActive<Nothing>([](std::shared_ptr<CaptureRun>&) -> Outcome<Nothing> {
        throw std::runtime_error("body failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(state.stop().error(), kPoisonedLock);
    EXPECT_EQ(state.start(Sources{true, false, std::nullopt}, "/bin/true", "/tmp").error(), kPoisonedLock);
    EXPECT_EQ(state.pause().error(), kPoisonedLock);
}

TEST(CaptureState, RecordingsLiveInTheUsersDataFolder) {
    // A trailing slash on the folder does not double the separator.
    EXPECT_EQ(recordingPath("/data", 1700000000000), "/data/lumra-1700000000000.wav");
    EXPECT_EQ(recordingPath("/var/x/", 5), "/var/x/lumra-5.wav");
    ScopedEnv home("HOME", "/home/zoe");
    // TMPDIR is set to show it plays no part in choosing the folder.
    ScopedEnv tmpdir("TMPDIR", "/somewhere/else");
    {
        ScopedEnv data("XDG_DATA_HOME", "/home/zoe/data");
        EXPECT_EQ(recordingFolder(), "/home/zoe/data/lumra/recordings");
    }
    // An unset, empty or relative XDG_DATA_HOME is each ignored in favour of HOME/.local/share.
    for (const std::optional<std::string>& unusable :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("relative/path")}) {
        ScopedEnv data("XDG_DATA_HOME", unusable);
        EXPECT_EQ(recordingFolder(), "/home/zoe/.local/share/lumra/recordings");
    }
}

}  // namespace
}  // namespace lumra::desktop
