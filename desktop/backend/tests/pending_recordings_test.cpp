// Recordings waiting for upload: the list the interface offers, discarding one, and the recovery of
// recordings a crash cut short, at start-up or once the window asks for the background work.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "test_support.h"

namespace lumra::desktop {
namespace {

using namespace test;
using nlohmann::json;

// Fixture that keeps a temporary root, which holds files outside the recordings folder and the
// installed tree, beside a private recordings folder that each test fills and then reads through a
// CommandSurface.
class PendingTest : public ::testing::Test {
  protected:
    TempDir root;
    PrivateFolders recordings;

    // Writes the bytes in binary, so the sizes the listing reports match the string lengths, and
    // returns the full path that the replies are compared with.
    std::string plant(const std::string& name, const std::string& bytes) {
        const fs::path path = recordings.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // Passes an empty argument and parses the reply payload as JSON; a failed reply is reported
    // but still parsed.
    static json list(CommandSurface& surface) {
        const auto reply = surface.invoke("list_pending_recordings", "");
        EXPECT_TRUE(reply.ok) << reply.payload;
        return json::parse(reply.payload);
    }
    // Sends the path inside a JSON object, as the command expects.
    static CommandReply discard(CommandSurface& surface, const std::string& path) {
        return surface.invoke("discard_recording", json{{"path", path}}.dump());
    }
};

// Sizes are summed over the mix and its real channel files: lumra-100 is 8 bytes for "RIFF-mix"
// plus 6 for "RIFF-s", which gives 14. startedAt is the number in the name, and entries are
// ordered 300, 200, 100. An empty mix is still listed with 0 bytes.
TEST_F(PendingTest, ListsFinishedRecordingsNewestFirstWithTheirSizes) {
    const std::string older = plant("lumra-100.wav", "RIFF-mix");
    const std::string olderSys = plant("lumra-100.sys.wav", "RIFF-s");
    // A channel file that is a link is not the recording's: no command would read it.
    fs::create_symlink(olderSys, recordings.path() / "lumra-100.mic.wav");
    const std::string newer = plant("lumra-300.wav", "RIFF");
    const std::string middle = plant("lumra-200.wav", "");
    // Neither this file nor the half-written temporary below has a recording's name, so neither is
    // listed.
    plant("notes.txt", "not a recording");
    plant("lumra-12.wav.tmp-1-0", "half written");
    const fs::path outside = root.path() / "elsewhere.wav";
    std::ofstream(outside) << "RIFF";
    // A mix name that links outside the folder is left out, even though its target exists.
    fs::create_symlink(outside, recordings.path() / "lumra-400.wav");
    CommandSurface surface(recordings.options(makeInstalledTree(root.path())));

    // Builds the expected JSON of one file entry from its path and byte count.
    const auto file = [](const std::string& path, int bytes) {
        return R"({"path":")" + path + R"(","bytes":)" + std::to_string(bytes) + "}";
    };
    EXPECT_EQ(list(surface), json::parse(R"([
        {"path":")" + newer + R"(","startedAt":300,"bytes":4,"recovered":false,"files":[)" +
                                         file(newer, 4) + R"(]},
        {"path":")" + middle + R"(","startedAt":200,"bytes":0,"recovered":false,"files":[)" +
                                         file(middle, 0) + R"(]},
        {"path":")" + older + R"(","startedAt":100,"bytes":14,"recovered":false,"files":[)" +
                                         file(older, 8) + "," + file(olderSys, 6) + "]}]"));

    // The recording in progress is not offered.
    const auto started = surface.invoke("start_capture", R"({"sources":[true,false]})");
    ASSERT_TRUE(started.ok) << started.payload;
    const std::string active = json::parse(started.payload).get<std::string>();
    // Polls for up to 5 s (500 × 10 ms) for the capture tool's .args file, which appears once the
    // tool has started its run.
    for (int i = 0; i < 500 && !fs::exists(active + ".args"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A file now exists under the active recording's name, so the count stays at 3 only if the
    // recording in progress is excluded.
    plant(fs::path(active).filename().string(), "being written");
    EXPECT_EQ(list(surface).size(), 3u);
    const auto refused = discard(surface, active);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.payload, "discard " + active + ": the recording is still in progress");
    EXPECT_TRUE(surface.invoke("stop_capture", "").ok);
    // Once stopped, that file counts as a finished recording, which makes 4.
    EXPECT_EQ(list(surface).size(), 4u);
}

TEST_F(PendingTest, DiscardDeletesARecordingWithItsChannelsAndNothingElse) {
    const std::string mix = plant("lumra-100.wav", "RIFF-mix");
    const std::string mic = plant("lumra-100.mic.wav", "RIFF-m");
    const std::string sys = plant("lumra-100.sys.wav", "RIFF-s");
    const std::string other = plant("lumra-101.wav", "RIFF");
    TempDir elsewhere;
    const std::string outside = (elsewhere.path() / "lumra-102.wav").string();
    std::ofstream(outside) << "RIFF";
    CommandSurface surface(recordings.options(makeInstalledTree(root.path())));

    const auto done = discard(surface, mix);
    EXPECT_TRUE(done.ok) << done.payload;
    EXPECT_EQ(done.payload, "null");
    // Discarding the mix also removes its .mic and .sys channel files.
    EXPECT_FALSE(fs::exists(mix) || fs::exists(mic) || fs::exists(sys));
    EXPECT_TRUE(fs::exists(other));

    // Each reason is checked as a prefix of the payload, so system error text may follow it.
    const struct {
        std::string path;
        const char* reason;
    } refused[] = {
        {outside, "not a recording of this app"},
        {(recordings.path() / "lumra-101.mic.wav").string(), "No such file or directory"},
        {plant("lumra-103.sys.wav", "RIFF"), "only a recording's mix"},
        {(recordings.path() / "lumra-404.wav").string(), "No such file or directory"},
    };
    for (const auto& c : refused) {
        const auto reply = discard(surface, c.path);
        EXPECT_FALSE(reply.ok) << c.path;
        EXPECT_EQ(reply.payload.rfind("discard " + c.path + ": " + c.reason, 0), 0u) << reply.payload;
    }
    // Refused paths are left untouched, including a channel file that exists.
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(recordings.path() / "lumra-103.sys.wav"));
}

// A journal reading "samples" becomes lumra-400.wav, marked recovered. One reading "broken" fails
// and produces no mix, so exactly 2 entries are expected.
TEST_F(PendingTest, RecordingsCutShortByACrashAreRecoveredAtStartUp) {
    plant("lumra-400.journal", "samples");
    plant("lumra-500.journal", "broken");
    plant("lumra-100.wav", "RIFF");
    CommandSurface surface(recordings.options(makeInstalledTree(root.path())));
    json pending;
    // Recovery runs in the background, so the test polls for up to 5 s until both entries appear.
    for (int i = 0; i < 500; ++i) {
        pending = list(surface);
        if (pending.size() == 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(pending.size(), 2u) << pending.dump();
    // lumra-400 is newer than lumra-100, so it comes first.
    EXPECT_EQ(pending[0]["path"], (recordings.path() / "lumra-400.wav").string());
    EXPECT_EQ(pending[0]["recovered"], true);
    EXPECT_EQ(pending[1]["recovered"], false);
    EXPECT_FALSE(fs::exists(recordings.path() / "lumra-400.journal"));
    // A journal that cannot be recovered is kept, for a later try or a closer look.
    EXPECT_TRUE(fs::exists(recordings.path() / "lumra-500.journal"));
}

// The window paints first: neither the recovery nor the call watcher starts until it says so, then both do,
// once however often it says so.
TEST_F(PendingTest, DeferredBackgroundWorkStartsWhenAskedAndOnlyOnce) {
    const fs::path watchLog = root.path() / "watch-log";
    // The watcher appends "started" to this log when it begins, so the file's absence shows that
    // no watcher ran.
    ScopedEnv logEnv{"FAKE_WATCH_LOG", watchLog.string()};
    const PrivateFolders prompting(true);
    std::ofstream(prompting.path() / "lumra-400.journal") << "samples";
    auto options = prompting.options(makeInstalledTree(root.path()));
    options.deferBackgroundWork = true;
    CommandSurface surface(options);
    // The 300 ms gives any work that started early a chance to show before the checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(list(surface).empty());
    EXPECT_TRUE(fs::exists(prompting.path() / "lumra-400.journal"));
    EXPECT_FALSE(fs::exists(watchLog)) << "the call watcher started before it was asked to";

    // Called twice on purpose; the log must still show a single start.
    surface.startBackgroundWork();
    surface.startBackgroundWork();
    json pending;
    for (int i = 0; i < 500 && pending.empty(); ++i) {
        pending = list(surface);
        if (pending.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(pending.size(), 1u) << pending.dump();
    EXPECT_EQ(pending[0]["recovered"], true);
    for (int i = 0; i < 500 && !fs::exists(watchLog); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The extra 200 ms lets a second watcher, if one had started, add its own line.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(readFile(watchLog), "started\n") << "one call watcher";
}

}  // namespace
}  // namespace lumra::desktop
