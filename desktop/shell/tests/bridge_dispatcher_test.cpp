// The bridge's message protocol: decoding, routing to the backend or the shell, refusals, one answer each.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge/bridge_dispatcher.h"

namespace lumra::desktop::shell {
namespace {

// Stands in for the shell with fixed answers and records what it was asked. Window actions succeed
// except StartDragging, installing an update always fails, and uploads and service checks answer
// at once. An update check keeps its callback without answering, so a test can answer it later.
class FakeHost : public ShellHost {
  public:
    // Every action is recorded before the answer, so a refused StartDragging still shows up in
    // `actions`; its failure text is the payload the case table expects to reach the page.
    Outcome<Nothing> windowAction(WindowAction action) override {
        actions.push_back(action);
        if (action == WindowAction::StartDragging)
            return Outcome<Nothing>::failure("no pointer press to start dragging from");
        return succeeded();
    }
    std::vector<std::string> launchUrls() override { return launch; }
    // No reply is given here: the callback waits in `pendingCheck` until a test calls it, and a
    // second check overwrites the first one's callback.
    void checkForUpdate(ReplyFn done) override { pendingCheck = std::move(done); }
    // Answers inside the call, so the dispatcher's reply carries "bad signature" unchanged and
    // arrives before `send` returns.
    void downloadAndInstallUpdate(ReplyFn done) override { done({false, "bad signature"}); }
    void uploadRecording(RecordingUploadArgs args, ReplyFn done) override {
        uploads.push_back(std::move(args));
        done({true, R"({"url":"u"})"});
    }
    std::string serviceAddress() override { return R"({"url":"https://lumra.example","source":"settings"})"; }
    void checkService(std::string url, ReplyFn done) override {
        checked.push_back(url);
        done({true, R"({"reachable":false,"reason":"connection refused"})"});
    }
    void suggestPrintTitle(std::string title) override { printTitles.push_back(title); }

    std::vector<WindowAction> actions;
    std::vector<RecordingUploadArgs> uploads;
    std::vector<std::string> checked;
    std::vector<std::string> printTitles;
    std::vector<std::string> launch;
    ReplyFn pendingCheck;
};

// One backend invocation as the fixture's backend lambda recorded it: the command name and the
// decoded arguments, including any repeated-key report.
struct Call {
    std::string name;
    DecodedJson args;
};

// The page key the dispatcher is built with; a message whose "key" differs, is empty or is not a
// string gets kBridgeNotAvailable.
constexpr char kKey[] = "0123abcd";

// Puts the page key into a message written without it.
std::string keyed(const std::string& message) {
    // A message that already names a key is left untouched, so tests can send wrong, empty or
    // non-string keys, or the right key written by hand.
    if (message.find("\"key\"") != std::string::npos) return message;
    // With exceptions turned off, text that is not JSON gives a discarded value, which is not an
    // object, so garbage and arrays pass through unchanged for the dispatcher to refuse.
    auto parsed = nlohmann::json::parse(message, nullptr, false);
    if (!parsed.is_object()) return message;
    // Cuts the closing brace and appends the key, with a comma only when the object has members:
    // {"cmd":"x"} becomes {"cmd":"x","key":"0123abcd"}, and {} becomes {"key":"0123abcd"}.
    return message.substr(0, message.size() - 1) + (parsed.empty() ? "" : ",") + R"("key":")" + kKey + "\"}";
}

class BridgeDispatcherTest : public ::testing::Test {
  protected:
    // The backend records every call before answering by name: "true" for
    // screen_recording_allowed, unparsable text for broken, an exception for throws, and a
    // not-found failure for anything else. The dispatcher turns these into the texts in the case
    // table.
    BridgeDispatcherTest()
        : dispatcher(
              [this](const std::string& name, DecodedJson args, ReplyFn done) {
                  calls.push_back({name, std::move(args)});
                  if (name == "screen_recording_allowed") return done({true, "true"});
                  if (name == "broken") return done({true, "{not json"});
                  if (name == "throws") throw std::runtime_error("boom");
                  done({false, "command " + name + " not found"});
              },
              host, kKey) {}

    // Collects only the replies given before `handle` returns; a later answer such as the updater
    // check's is not seen here, so that test calls `handle` itself.
    std::vector<CommandReply> send(const std::string& message) {
        std::vector<CommandReply> replies;
        dispatcher.handle(keyed(message), [&](CommandReply r) { replies.push_back(std::move(r)); });
        return replies;
    }

    // Members are built in declaration order, so `host` and `calls` exist before the dispatcher
    // that is given the host and a lambda writing to `calls`.
    FakeHost host;
    std::vector<Call> calls;
    BridgeDispatcher dispatcher;
};

TEST_F(BridgeDispatcherTest, EveryMessageGetsExactlyOneAnswer) {
    // Messages that already carry a key skip keyed() and are refused for that key. A command name
    // with a trailing space is refused, because names match exactly. A repeated "cmd" breaks the
    // message itself, while a repeated key inside "args" still reaches the backend (see the next
    // test).
    struct Case {
        const char* message;
        bool ok;
        const char* payload;
    } cases[] = {
        {R"({"cmd":"screen_recording_allowed","args":null})", true, "true"},
        {R"({"cmd":"screen_recording_allowed"})", true, "true"},
        {R"({"cmd":"no_such_command","args":{}})", false, "command no_such_command not found"},
        {R"({"cmd":"throws"})", false, "command throws failed: boom"},
        {R"({"cmd":"broken"})", false, "command broken returned a malformed result"},
        {R"({"cmd":"x","args":[1,2]})", false, "invalid arguments for command x: expected an object"},
        {R"({"cmd":"x","args":"text"})", false, "invalid arguments for command x: expected an object"},
        {R"({"cmd":7})", false, R"(malformed bridge message: expected {"cmd": string, "args": object})"},
        {R"({"cmd":"x","cmd":"y"})", false,
         R"(malformed bridge message: expected {"cmd": string, "args": object})"},
        {R"([1,2])", false, kBridgeNotAvailable},
        {R"({"cmd":"screen_recording_allowed","key":"0123abce"})", false, kBridgeNotAvailable},
        {R"({"cmd":"screen_recording_allowed","key":""})", false, kBridgeNotAvailable},
        {R"({"cmd":"screen_recording_allowed","key":7})", false, kBridgeNotAvailable},
        {R"({"cmd":"plugin:window|close"})", false, "operation not allowed: plugin:window|close"},
        {R"({"cmd":"plugin:window|hide"})", false, "operation not allowed: plugin:window|hide"},
        {R"({"cmd":"plugin:fs|read_file"})", false, "operation not allowed: plugin:fs|read_file"},
        {R"({"cmd":"plugin:window|show "})", false, "operation not allowed: plugin:window|show "},
        {R"({"cmd":"plugin:window|show"})", true, "null"},
        {R"({"cmd":"plugin:window|start_dragging"})", false, "no pointer press to start dragging from"},
        {R"({"cmd":"plugin:deep-link|get_current"})", true, "null"},
        {R"({"cmd":"plugin:updater|download_and_install"})", false, "bad signature"},
    };
    // Each message must give exactly one reply, whether it succeeds, is refused, throws or returns
    // unparsable text.
    for (const auto& c : cases) {
        const auto replies = send(c.message);
        ASSERT_EQ(replies.size(), 1u) << c.message;
        EXPECT_EQ(replies[0].ok, c.ok) << c.message;
        EXPECT_EQ(replies[0].payload, c.payload) << c.message;
    }
}

// The plugin:window|close request is refused before the backend is reached, so four sends give
// three calls, and calls[2] is start_capture.
TEST_F(BridgeDispatcherTest, BackendGetsTheNameAndTheDecodedArguments) {
    send(R"({"cmd":"secret_get","args":{"account":"a\"b"}})");
    send(R"({"cmd":"stop_capture","args":null})");
    send(R"({"cmd":"plugin:window|close"})");
    send(R"({"cmd":"start_capture","args":{"sources":{"system":true,"system":false}}})");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "secret_get");
    EXPECT_EQ(calls[0].args.value, (nlohmann::json{{"account", "a\"b"}}));
    // `repeated` stays empty when no key appears twice; the escaped quote in "a\"b" arrives
    // decoded.
    EXPECT_FALSE(calls[0].args.repeated);
    EXPECT_EQ(calls[1].name, "stop_capture");
    EXPECT_TRUE(calls[1].args.value.is_null());
    // A key given twice reaches the command surface, which refuses it in its own words; the path is the
    // arguments' own.
    ASSERT_TRUE(calls[2].args.repeated);
    EXPECT_EQ(calls[2].args.repeated->key, "system");
    EXPECT_EQ(calls[2].args.repeated->path, std::vector<std::string>{"sources"});
}

// These messages already hold the right key, so keyed() leaves them alone and they are refused for
// their shape or size. The huge one carries 17 << 20 = 17,825,792 bytes of text.
TEST_F(BridgeDispatcherTest, OversizedDeeplyNestedAndBrokenMessagesAreRefusedWithoutRunningAnything) {
    // 100 000 levels in 200 kB: refused while reading, long before any recursion could run out of stack.
    const std::string deep = R"({"cmd":"secret_get","key":"0123abcd","args":{"account":)" +
                             std::string(100000, '[') + std::string(100000, ']') + "}}";
    const std::string huge = R"({"cmd":"clipboard_write","key":"0123abcd","args":{"text":")" +
                             std::string(std::size_t{17} << 20, 'x') + "\"}}";
    const std::string garbage = "not json";
    // Each message is refused with the "malformed bridge message: " prefix; `calls` stays empty,
    // which shows the refusal comes before the backend.
    for (const auto* message : {&deep, &huge, &garbage}) {
        const auto replies = send(*message);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_FALSE(replies[0].ok);
        EXPECT_TRUE(replies[0].payload.starts_with("malformed bridge message: ")) << replies[0].payload;
    }
    EXPECT_TRUE(calls.empty());
}

// Each operation name maps to its WindowAction, and they reach the host in the order they were
// sent.
TEST_F(BridgeDispatcherTest, WindowOperationsReachTheWindow) {
    for (const char* op : {"unminimize", "show", "set_focus", "toggle_maximize"}) {
        send(std::string(R"({"cmd":"plugin:window|)") + op + R"("})");
    }
    EXPECT_EQ(host.actions,
              (std::vector<WindowAction>{WindowAction::Unminimize, WindowAction::Show, WindowAction::SetFocus,
                                         WindowAction::ToggleMaximize}));
}

// The host's launch URLs come back to the page as a JSON array of strings, not as a single string.
TEST_F(BridgeDispatcherTest, LaunchLinksAreAnArray) {
    host.launch = {"lumra://auth?code=1"};
    const auto replies = send(R"({"cmd":"plugin:deep-link|get_current"})");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].payload, R"(["lumra://auth?code=1"])");
}

// The dispatcher checks the upload arguments itself before the host sees them, so of all the cases
// only the first one reaches `host.uploads`.
TEST_F(BridgeDispatcherTest, RecordingUploadsGetCheckedArguments) {
    const std::string good = R"("path":"/r/lumra-1.wav","pathname":"meetings/m/audio.wav","clientToken":"t",)"
                             R"("apiUrl":"http://localhost:1/blob")";
    struct Case {
        std::string args;
        const char* error;  // empty: accepted
    };
    // A missing field, a repeated key, an empty string and a non-string value each get their own
    // message. Null arguments are treated like an object without `path`, since path is the first
    // field checked.
    const std::vector<Case> cases{
        {"{" + good + "}", ""},
        {R"({"pathname":"p","clientToken":"t","apiUrl":"a"})",
         "invalid args `path` for command `plugin:recordings|upload`: missing field `path`"},
        {"{" + good + R"(,"clientToken":"again"})",
         "invalid args for command `plugin:recordings|upload`: duplicate key `clientToken`"},
        {R"({"path":"/r/lumra-1.wav","pathname":"","clientToken":"t","apiUrl":"a"})",
         "invalid args `pathname` for command `plugin:recordings|upload`: expected a non-empty string"},
        {R"({"path":"/r/lumra-1.wav","pathname":"p","clientToken":7,"apiUrl":"a"})",
         "invalid args `clientToken` for command `plugin:recordings|upload`: expected a non-empty string"},
        {"null", "invalid args `path` for command `plugin:recordings|upload`: missing field `path`"},
    };
    for (const auto& c : cases) {
        const auto replies = send(R"({"cmd":"plugin:recordings|upload","args":)" + c.args + "}");
        ASSERT_EQ(replies.size(), 1u) << c.args;
        // An empty expected error means the upload was accepted and answered with the host's
        // success reply.
        EXPECT_EQ(replies[0].ok, *c.error == '\0') << c.args;
        if (*c.error) {
            EXPECT_EQ(replies[0].payload, c.error);
        }
    }
    ASSERT_EQ(host.uploads.size(), 1u);
    EXPECT_EQ(host.uploads[0].path, "/r/lumra-1.wav");
    EXPECT_EQ(host.uploads[0].pathname, "meetings/m/audio.wav");
    EXPECT_EQ(host.uploads[0].clientToken, "t");
    EXPECT_EQ(host.uploads[0].apiUrl, "http://localhost:1/blob");
    // Uploads are served by the shell host, so the backend lambda never runs for them.
    EXPECT_TRUE(calls.empty()) << "the backend's commands are not involved";
}

// Null arguments, a number and a repeated title all get the same refusal, and only the valid title
// reaches the host.
TEST_F(BridgeDispatcherTest, PrintTitleNeedsAText) {
    const auto good = send(R"({"cmd":"plugin:print|suggest_title","args":{"title":"Roadmap review"}})");
    ASSERT_EQ(good.size(), 1u);
    EXPECT_TRUE(good[0].ok);
    for (const char* args : {"null", R"({"title":3})", R"({"title":"a","title":"b"})"}) {
        const auto replies = send(std::string(R"({"cmd":"plugin:print|suggest_title","args":)") + args + "}");
        ASSERT_EQ(replies.size(), 1u) << args;
        EXPECT_FALSE(replies[0].ok) << args;
        EXPECT_EQ(replies[0].payload,
                  "invalid args `title` for command `plugin:print|suggest_title`: expected a string");
    }
    EXPECT_EQ(host.printTitles, std::vector<std::string>{"Roadmap review"});
}

// `send` returns no replies because FakeHost holds the callback. The second `handle` replaces
// `pendingCheck`, so calling it answers that second request into `later`.
TEST_F(BridgeDispatcherTest, UpdaterCheckAnswersLater) {
    const auto replies = send(R"({"cmd":"plugin:updater|check"})");
    EXPECT_TRUE(replies.empty());
    ASSERT_TRUE(host.pendingCheck);
    std::vector<CommandReply> later;
    dispatcher.handle(keyed(R"({"cmd":"plugin:updater|check"})"),
                      [&](CommandReply r) { later.push_back(r); });
    // Calling the held callback gives exactly one reply, delivered to the request that is still
    // waiting.
    host.pendingCheck({true, "null"});
    ASSERT_EQ(later.size(), 1u);
    EXPECT_TRUE(later[0].ok);
}

// On success the payload is parsed and placed under "value"; on failure the payload becomes the
// text of "error". A success payload that does not parse is turned into a generic failure instead.
TEST(EncodeReplyForPage, EnvelopesAndMalformedResults) {
    using nlohmann::json;
    EXPECT_EQ(json::parse(encodeReplyForPage({true, "\"path\""})), (json{{"ok", true}, {"value", "path"}}));
    EXPECT_EQ(json::parse(encodeReplyForPage({true, "null"})), (json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(json::parse(encodeReplyForPage({false, "Not recording"})),
              (json{{"ok", false}, {"error", "Not recording"}}));
    EXPECT_EQ(json::parse(encodeReplyForPage({true, "{not json"})),
              (json{{"ok", false}, {"error", "a command returned a malformed result"}}));
    // Invalid UTF-8 in an error text must still give valid JSON.
    EXPECT_NO_THROW(json::parse(encodeReplyForPage({false, std::string("bad \xff byte")})));
}

}  // namespace
}  // namespace lumra::desktop::shell
