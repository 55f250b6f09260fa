/*
 * Drives WatchModel through picture() and lost() with pictures built by hand, parses every line it
 * returns as JSON, and compares whole objects or single fields. Each test starts from quiet(),
 * which has one source, that source's monitor, one sink and no streams, and adds or removes
 * streams and devices to trigger each kind of line.
 */
#include "watch/watch_model.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace lumra {
namespace {

using Json = nlohmann::json;
using platform::ServerPicture;
using platform::ServerStream;

// Fields in order: index, device, corked (false) and properties. The default process id "42"
// differs from the model's 1000, so a stream is ours only with app "Lumra" or pid "1000".
ServerStream stream(uint32_t index, std::string device, std::string app, std::string role,
                    std::string pid = "42") {
    return {index,
            std::move(device),
            false,
            {{"application.name", std::move(app)},
             {"application.process.binary", "callapp"},
             {"application.process.id", std::move(pid)},
             {"application.icon_name", "callapp-icon"},
             {"media.role", std::move(role)}}};
}

// "speakers.monitor" is listed as a monitor, so a recording from it is filtered out.
ServerPicture quiet() {
    ServerPicture p;
    p.server = "pulseaudio 16.1";
    p.defaultSource = "mic";
    p.defaultSink = "speakers";
    p.sources = {{"mic", "Built-in Mic"}};
    p.monitors = {"speakers.monitor"};
    p.sinks = {{"speakers", "Speakers"}};
    return p;
}

// Json::parse throws on a line that is not valid JSON, which fails the test.
std::vector<Json> parsed(const std::vector<std::string>& lines) {
    std::vector<Json> out;
    for (const auto& line : lines) out.push_back(Json::parse(line));
    return out;
}

TEST(WatchModel, TheFirstPictureIsTheWholeStateWithoutOurOwnStreamsOrMonitors) {
    WatchModel model(1000);
    ServerPicture p = quiet();
    // Only stream 1 should remain: 2 is ours by app name, 3 by pid 1000, 4 records a monitor and 5
    // is corked just below.
    p.recordings = {stream(1, "mic", "CallApp", "phone"), stream(2, "mic", "Lumra", "production", "7"),
                    stream(3, "mic", "Other", "", "1000"), stream(4, "speakers.monitor", "Recorder", ""),
                    stream(5, "mic", "Paused", "")};
    p.recordings.back().corked = true;
    // Playback 7 has the role "music", so only playback 6 should be reported.
    p.playbacks = {stream(6, "speakers", "CallApp", "phone"), stream(7, "speakers", "Music", "music")};
    const auto lines = parsed(model.picture(p, true, 123));
    ASSERT_EQ(lines.size(), 1u);
    const Json expected = {{"event", "state"},
                           {"server", "pulseaudio 16.1"},
                           {"defaultSource", "mic"},
                           {"defaultSink", "speakers"},
                           {"captures",
                            {{{"id", 1},
                              {"app", "CallApp"},
                              {"binary", "callapp"},
                              {"pid", 42},
                              {"icon", "callapp-icon"},
                              {"role", "phone"},
                              {"source", "mic"},
                              {"sourceName", "Built-in Mic"},
                              {"since", 123}}}},
                           {"playbacks",
                            {{{"id", 6},
                              {"app", "CallApp"},
                              {"binary", "callapp"},
                              {"pid", 42},
                              {"icon", "callapp-icon"},
                              {"role", "phone"},
                              {"sink", "speakers"},
                              {"sinkName", "Speakers"},
                              {"since", 123}}}},
                           {"sources", {{{"id", "mic"}, {"name", "Built-in Mic"}}}},
                           {"sinks", {{{"id", "speakers"}, {"name", "Speakers"}}}}};
    EXPECT_EQ(lines[0], expected) << lines[0].dump(2);
}

TEST(WatchModel, LaterPicturesTellWhatChanged) {
    WatchModel model(1000);
    ServerPicture p = quiet();
    model.picture(p, true, 100);
    // The picture given again, unchanged, must produce no lines.
    EXPECT_TRUE(model.picture(p, false, 200).empty()) << "nothing changed, nothing to say";

    // An empty role still counts for a capture, since roles only filter playbacks; it is printed
    // as null.
    p.recordings = {stream(9, "mic", "CallApp", "")};
    p.sources.push_back({"usb", "USB Mic"});
    p.defaultSource = "usb";
    auto lines = parsed(model.picture(p, false, 300));
    // The order is device first, then the default, then the stream.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (Json{{"event", "device-added"},
                              {"kind", "source"},
                              {"device", {{"id", "usb"}, {"name", "USB Mic"}}}}));
    EXPECT_EQ(lines[1], (Json{{"event", "default-source"}, {"id", "usb"}}));
    EXPECT_EQ(lines[2]["event"], "capture-started");
    EXPECT_EQ(lines[2]["capture"]["since"], 300);
    EXPECT_TRUE(lines[2]["capture"]["role"].is_null());

    // The same capture later keeps its first sighting; its end and the removals follow.
    p.playbacks = {stream(4, "speakers", "CallApp", "communication")};
    // Capture 9 is still present, so only the new playback is reported, with "since" 400.
    EXPECT_EQ(parsed(model.picture(p, false, 400)), (std::vector<Json>{{{"event", "playback-started"},
                                                                        {"playback",
                                                                         {{"id", 4},
                                                                          {"app", "CallApp"},
                                                                          {"binary", "callapp"},
                                                                          {"pid", 42},
                                                                          {"icon", "callapp-icon"},
                                                                          {"role", "communication"},
                                                                          {"sink", "speakers"},
                                                                          {"sinkName", "Speakers"},
                                                                          {"since", 400}}}}}));
    p.recordings.clear();
    p.playbacks.clear();
    p.sources.pop_back();
    p.defaultSource.clear();
    // Expect four lines in order: device-removed, default-source, capture-ended, playback-ended.
    lines = parsed(model.picture(p, false, 500));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (Json{{"event", "device-removed"}, {"kind", "source"}, {"id", "usb"}}));
    EXPECT_EQ(lines[1], (Json{{"event", "default-source"}, {"id", nullptr}}));
    EXPECT_EQ(lines[2], (Json{{"event", "capture-ended"}, {"id", 9}, {"app", "CallApp"}}));
    EXPECT_EQ(lines[3], (Json{{"event", "playback-ended"}, {"id", 4}, {"app", "CallApp"}}));
}

TEST(WatchModel, ALostServerIsSaidAndTheNextConnectionGivesTheWholeStateAgain) {
    WatchModel model(1000);
    ServerPicture p = quiet();
    p.recordings = {stream(1, "mic", "CallApp", "phone")};
    model.picture(p, true, 100);
    EXPECT_EQ(Json::parse(model.lost("Connection terminated")),
              (Json{{"event", "server-lost"}, {"error", "Connection terminated"}}));
    // lost() cleared the kept View, so the capture seen at 100 is reported as if first seen at
    // 900.
    const auto lines = parsed(model.picture(p, true, 900));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["event"], "state");
    EXPECT_EQ(lines[0]["captures"][0]["since"], 900) << "the server's indexes start anew";
}

TEST(WatchModel, TextThatIsNotUtf8IsReplacedNotLost) {
    WatchModel model(1000);
    ServerPicture p = quiet();
    // The byte \xff is not valid UTF-8 on its own.
    p.recordings = {stream(1, "mic", "Bad\xff", "phone")};
    const auto lines = model.picture(p, true, 1);
    ASSERT_EQ(lines.size(), 1u);
    // Only the valid prefix is checked, because the invalid byte is replaced by other text.
    EXPECT_NE(Json::parse(lines[0])["captures"][0]["app"].get<std::string>().find("Bad"), std::string::npos);
}

}  // namespace
}  // namespace lumra
