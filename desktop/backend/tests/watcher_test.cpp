// The watcher: its lines checked and kept as one current picture, start_watching / stop_watching and the
// watch://event events, against the test double of lumra-capture's watch mode; a watcher that dies is
// started again.

#include <gtest/gtest.h>

#include <thread>

#include "test_support.h"
#include "watcher.h"

namespace lumra::desktop {
namespace {

using namespace test;
using nlohmann::json;
using namespace std::chrono_literals;

// A full state line: server, defaults, empty stream lists and one source and one sink, used both
// as input and as the expected picture.
const json kState = json::parse(R"({"event":"state","server":"PulseAudio 16.1","defaultSource":"mic-1",
    "defaultSink":"speakers","captures":[],"playbacks":[],"sources":[{"id":"mic-1","name":"Desk mic"}],
    "sinks":[{"id":"speakers","name":"Speakers"}]})");

// A complete stream object with every key the protocol knows, so that expectations can be built
// from it and changed where a case differs.
json capture(int id, const char* app) {
    return {{"id", id},
            {"app", app},
            {"binary", "firefox-esr"},
            {"pid", 4242},
            {"icon", nullptr},
            {"role", "phone"},
            {"source", "mic-1"},
            {"sourceName", "Desk mic"},
            {"since", 1734480000123}};
}

TEST(WatchLines, CheckedFilledAndRefused) {
    // Absent values are null; keys the protocol does not know are dropped.
    auto started = checkWatchLine(
        R"({"event":"capture-started","capture":{"id":17,"app":"Firefox","binary":"firefox-esr","pid":4242,"role":"phone","source":"mic-1","since":1734480000123,"extra":1}})");
    ASSERT_TRUE(started.ok()) << started.error();
    json expected = capture(17, "Firefox");
    // The input line has no "sourceName", so the check fills it in as null, as it does for the
    // missing "icon"; the unknown "extra" key is dropped.
    expected["sourceName"] = nullptr;
    EXPECT_EQ(started.value(), (json{{"event", "capture-started"}, {"capture", expected}}));
    // A state line that is already complete comes back unchanged.
    EXPECT_EQ(checkWatchLine(kState.dump()).value(), kState);

    // Each refused line with its exact error; errors about a known event begin with that event's
    // name.
    const std::pair<const char*, const char*> refused[] = {
        {"not json", "not a JSON object"},
        {"[1]", "not a JSON object"},
        {R"({"event":"party"})", "party: unknown event `party`"},
        {R"({"event":"capture-ended","id":"17"})", "capture-ended: no numeric `id`"},
        {R"({"event":"capture-started","capture":{"id":1,"app":7,"since":1}})",
         "capture-started: `app` of a stream is not a string"},
        {R"({"event":"capture-started","capture":{"id":1}})",
         "capture-started: a stream has no `since` time"},
        {R"({"event":"device-added","kind":"monitor","device":{"id":"a","name":"b"}})",
         "device-added: `kind` is not \"source\" or \"sink\""},
        {R"({"event":"state","server":null,"defaultSource":null,"defaultSink":null,"captures":{},"playbacks":[],"sources":[],"sinks":[]})",
         "state: `captures` is not an array"},
    };
    for (const auto& [line, why] : refused) {
        const auto checked = checkWatchLine(line);
        ASSERT_FALSE(checked.ok()) << line;
        EXPECT_EQ(checked.error(), why);
    }
}

TEST(WatchLines, EveryChangeIsAppliedToTheLastState) {
    json picture = nullptr;
    // A change that arrives while there is no state yet leaves the picture null.
    applyWatchLine(picture, {{"event", "capture-started"}, {"capture", capture(1, "Early")}});
    EXPECT_EQ(picture, nullptr) << "a change before any state says nothing";
    applyWatchLine(picture, kState);
    applyWatchLine(picture, {{"event", "capture-started"}, {"capture", capture(17, "Firefox")}});
    applyWatchLine(picture, {{"event", "capture-started"}, {"capture", capture(18, "Zoom")}});
    // Ending stream 17 removes it by id and leaves stream 18 in the captures.
    applyWatchLine(picture, {{"event", "capture-ended"}, {"id", 17}, {"app", "Firefox"}});
    applyWatchLine(picture, {{"event", "default-source"}, {"id", nullptr}});
    applyWatchLine(
        picture,
        {{"event", "device-added"}, {"kind", "sink"}, {"device", {{"id", "hdmi"}, {"name", "HDMI"}}}});
    // Removing the only source leaves an empty array; the default source had already been set to
    // null by the line before.
    applyWatchLine(picture, {{"event", "device-removed"}, {"kind", "source"}, {"id", "mic-1"}});
    json expected = kState;
    expected["captures"] = json::array({capture(18, "Zoom")});
    expected["defaultSource"] = nullptr;
    expected["sinks"].push_back({{"id", "hdmi"}, {"name", "HDMI"}});
    expected["sources"] = json::array();
    EXPECT_EQ(picture, expected);
    applyWatchLine(picture, kState);
    EXPECT_EQ(picture, kState) << "a new state replaces everything";
}

class WatchCommandsTest : public ::testing::Test {
  protected:
    TempDir root;
    PrivateFolders folders;
    RecordedEvents events;
    // The script and log live in `root`, which is declared first so that its path exists when
    // these members are built.
    fs::path script = root.path() / "script";
    fs::path log = root.path() / "log";
    // The test double reads these two variables to find the lines it should print and the file it
    // logs its life to.
    ScopedEnv scriptEnv{"FAKE_WATCH_SCRIPT", script.string()};
    ScopedEnv logEnv{"FAKE_WATCH_LOG", log.string()};
    // Builds the installed-looking tree in `root` and keeps its bin folder as the executable
    // folder passed to the surface.
    std::string executableDir = makeInstalledTree(root.path());

    std::unique_ptr<CommandSurface> makeSurface() {
        auto o = folders.options(executableDir, "/nonexistent/lumra-capture");
        o.events = &events;
        // Short restart delays let the restart test see several restarts within its wait.
        o.watchTimings.firstRestart = 50ms;
        o.watchTimings.maxRestart = 200ms;
        return std::make_unique<CommandSurface>(o);
    }
    void writeScript(const std::vector<std::string>& lines) {
        // One line of the script per entry, each ended by a newline.
        std::ofstream out(script);
        for (const auto& line : lines) out << line << '\n';
    }
    std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        std::istringstream in(readFile(log));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    void awaitLog(std::size_t lines) {
        // Polls every 10 ms for up to 500 rounds, about five seconds, and returns quietly when
        // time runs out; callers check the count themselves.
        for (int i = 0; i < 500 && logLines().size() < lines; ++i) std::this_thread::sleep_for(10ms);
    }
};

TEST_F(WatchCommandsTest, StartAnswersTheCurrentPictureAndEveryLineIsAnEvent) {
    writeScript({kState.dump(), "this is no JSON",
                 json{{"event", "capture-started"}, {"capture", capture(17, "Firefox")}}.dump()});
    auto surface = makeSurface();
    // The reply to the first start is the current picture, which here is the state line the script
    // prints first.
    const auto first = surface->invoke("start_watching", "");
    ASSERT_TRUE(first.ok) << first.payload;
    EXPECT_EQ(json::parse(first.payload)["event"], "state");

    ASSERT_TRUE(events.await("watch://event", [](const json& e) { return e["event"] == "capture-started"; }));
    const auto lines = events.named("watch://event");
    // Only the two valid lines become events; the line that is no JSON is dropped.
    ASSERT_EQ(lines.size(), 2u) << "the line that is no JSON is not passed on";
    EXPECT_EQ(lines[0], kState);
    json expected = kState;
    expected["captures"] = json::array({capture(17, "Firefox")});
    // Asked again, with the watcher running: the picture with the change in it, and no second watcher.
    EXPECT_EQ(json::parse(surface->invoke("start_watching", "").payload), expected);
    // The log shows a single "started", so the second start_watching started no other watcher.
    EXPECT_EQ(logLines(), std::vector<std::string>{"started"});

    EXPECT_EQ(surface->invoke("stop_watching", "").payload, "null");
    // The double writes "stopped" as it exits, which can come after the stop command has answered,
    // so the test waits for the second log line.
    awaitLog(2);
    EXPECT_EQ(logLines(), (std::vector<std::string>{"started", "stopped"}));
    // Stopping when nothing is watching still answers null.
    EXPECT_EQ(surface->invoke("stop_watching", "").payload, "null");
}

TEST_F(WatchCommandsTest, AWatcherThatDiesIsStartedAgain) {
    // With this variable set the double exits after its script and logs "crashed", so every
    // watcher the surface starts dies.
    ScopedEnv crash("FAKE_WATCH_EXIT", "1");
    writeScript({kState.dump()});
    auto surface = makeSurface();
    EXPECT_TRUE(surface->invoke("start_watching", "").ok);
    // Six log lines cover three start and crash cycles.
    awaitLog(6);
    const auto lines = logLines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "started");
    EXPECT_EQ(lines[1], "crashed");
    EXPECT_EQ(lines[2], "started");
    // The whole picture is sent again by every new watcher, so there is at least one state event
    // for each of the three starts.
    EXPECT_GE(events.named("watch://event").size(), 3u) << "each new watcher sends its whole picture";
    EXPECT_EQ(surface->invoke("stop_watching", "").payload, "null");
}

// No sound server yet: the answer does not wait long, and the picture follows as an event.
TEST_F(WatchCommandsTest, StartAnswersNullWhenThereIsNoPictureYet) {
    // The script holds a delay line before its state line, so no picture exists when the command
    // answers.
    writeScript({"sleep 4000", kState.dump()});
    auto surface = makeSurface();
    const auto reply = surface->invoke("start_watching", "");
    // With no picture yet the reply is null instead of a wait for the state.
    EXPECT_EQ(reply.payload, "null");
    // The state still arrives later as a watch event, waited for up to 10 seconds.
    EXPECT_TRUE(events.await(
        "watch://event", [](const json&) { return true; }, 10s));
}

}  // namespace
}  // namespace lumra::desktop
