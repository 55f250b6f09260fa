// Prints, as JSON lines, what the backend really answers and raises through its command surface, with the
// capture tool's test double behind it: every command's name, a run of each command with the arguments the
// interface sends, the events of a recording and of the watcher, and the backend's spelling of the recording
// files and the default-microphone rule on a table of cases. The contracts' agreement test
// (contracts/src/tests/backend.test.ts) reads these lines and holds them to the interface's schemas.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_surface.h"
#include "lumra/recording_files.h"
#include "test_support.h"

namespace {

using namespace lumra;
using namespace lumra::desktop;
using namespace lumra::desktop::test;
using nlohmann::json;

// Accepts any text and reports success without keeping it, so clipboard_write gets an answer with
// no desktop clipboard present.
class FakeClipboard : public ClipboardService {
  public:
    Outcome<Nothing> writeText(const std::string&) override { return Outcome<Nothing>::success({}); }
};

// dump() with no indent gives compact JSON, so each printed value fills exactly one line, the unit
// the reading test splits on.
void print(const json& line) {
    std::cout << line.dump() << '\n';
}

// Runs a command and prints it with its answer: the result as JSON, or the error text.
json run(CommandSurface& surface, const std::string& name, const json& args = json::object()) {
    // The arguments travel as JSON text. A successful payload is itself JSON and is parsed; a
    // failed one is plain error text, so it is wrapped as a JSON string instead. The returned
    // result lets a later command reuse it, as the path from stop_capture is fed to
    // read_recording_base64 and discard_recording.
    const CommandReply reply = surface.invoke(name, args.dump());
    json result = reply.ok ? json::parse(reply.payload) : json(reply.payload);
    print({{"kind", "command"}, {"name", name}, {"args", args}, {"ok", reply.ok}, {"result", result}});
    return result;
}

// Runs the naming helpers and the microphone rule directly on fixed inputs, with no surface
// involved, so the test can compare the backend's answers with its own on the same table.
void printFacts() {
    // The paths cover a plain .wav, no extension, a doubled extension, an uppercase extension and
    // a bare name with no directory.
    for (const std::string path :
         {"/x/rec.wav", "/x/rec", "/x/a.wav.bak", "/x/rec.WAV", "lumra-1700000000000.wav"}) {
        print({{"kind", "fact"},
               {"path", path},
               {"mic", channelPath(path, kMicLabel)},
               {"sys", channelPath(path, kSystemLabel)},
               {"journal", journalPath(path)}});
    }
    // The names cover a normal one, empty digits, digits followed by a letter, a channel file,
    // another prefix and a long digit run.
    for (const std::string name : {"lumra-1700000000000.wav", "lumra-.wav", "lumra-12a.wav",
                                   "lumra-1.mic.wav", "other-1.wav", "lumra-1234567890123456789.wav"}) {
        // An empty view prints null rather than reaching std::stoll, which throws on an empty
        // string; the view is copied into a std::string because stoll takes one.
        const std::string_view digits = startDigitsOf(name);
        print({{"kind", "fact"},
               {"name", name},
               {"startedAt", digits.empty() ? json(nullptr) : json(std::stoll(std::string(digits)))}});
    }
    print({{"kind", "fact"}, {"mixFileName", 1700000000000}, {"name", mixFileName(1700000000000)}});
    // Unset and empty are kept apart, so the rule is shown on both as well as on a real device id.
    for (const std::optional<std::string>& id : {std::optional<std::string>{}, std::optional<std::string>{""},
                                                 std::optional<std::string>{"alsa_input.usb"}}) {
        const auto chosen = chosenMicrophone(id);
        print({{"kind", "fact"},
               {"micDevice", id ? json(*id) : json(nullptr)},
               {"chosen", chosen ? json(*chosen) : json(nullptr)}});
    }
}

// The watcher's lines as the capture tool prints them (docs/capture-events.md, section 1).
void writeWatchScript(const std::filesystem::path& script) {
    // One capture record, used in the capture-started line below.
    const json capture = {{"id", 17},          {"app", "Firefox"},         {"binary", "firefox-esr"},
                          {"pid", 4242},       {"icon", "firefox-esr"},    {"role", "phone"},
                          {"source", "mic-1"}, {"sourceName", "Desk mic"}, {"since", 1734480000123}};
    // The full picture comes first, as the watcher's opening line; it has no captures yet, so the
    // capture-started that follows is new.
    const json state = {{"event", "state"},
                        {"server", "PulseAudio 16.1"},
                        {"defaultSource", "mic-1"},
                        {"defaultSink", "speakers"},
                        {"captures", json::array()},
                        {"playbacks", json::array()},
                        {"sources", {{{"id", "mic-1"}, {"name", "Desk mic"}}}},
                        {"sinks", {{{"id", "speakers"}, {"name", "Speakers"}}}}};
    // The stream closes when the function returns, so the file is complete before main points
    // FAKE_WATCH_SCRIPT at it.
    std::ofstream out(script);
    // capture-ended goes last because main waits for it before stop_watching, which means every
    // earlier watcher line has arrived by then.
    out << state.dump() << '\n'
        << json{{"event", "capture-started"}, {"capture", capture}}.dump() << '\n'
        << json{{"event", "default-source"}, {"id", "mic-1"}}.dump() << '\n'
        << json{{"event", "device-added"}, {"kind", "sink"}, {"device", {{"id", "hdmi"}, {"name", "HDMI"}}}}
               .dump()
        << '\n'
        << json{{"event", "capture-ended"}, {"id", 17}, {"app", "Firefox"}}.dump() << '\n';
}

}  // namespace

int main() {
    TempDir root;
    TempDir runtime;  // no session bus: the secrets are kept for this run, and secret_set says so
    // Removing the bus address and giving a fresh runtime folder makes the secret commands take
    // the no-bus path described above.
    ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path().string());
    ScopedEnv fallback("FAKE_CAPTURE_FALLBACK", "1");
    // The script must exist, and its variable must be set, before start_watching runs below.
    const std::filesystem::path script = root.path() / "watch-script";
    writeWatchScript(script);
    ScopedEnv watchScript("FAKE_WATCH_SCRIPT", script.string());

    // The names come first, before any command runs, so the reader can check them against the
    // interface's list independently of the runs.
    for (const std::string& name : CommandSurface::commandNames()) print({{"kind", "name"}, {"name", name}});
    printFacts();

    PrivateFolders folders;
    RecordedEvents events;
    FakeClipboard clipboard;
    // The events sink is set before the surface is built, so the first event it raises is recorded
    // too.
    CommandSurfaceOptions options = folders.options(makeInstalledTree(root.path()), "", &clipboard);
    options.events = &events;
    {
        CommandSurface surface(options);
        run(surface, "capture_status");
        // micDevice null asks for the default microphone.
        const json sources = {{"system", true}, {"microphone", true}, {"micDevice", nullptr}};
        run(surface, "start_capture", {{"sources", sources}});
        // Each wait lets the state change land before the next command; pausing before recording
        // starts would answer "Not recording" instead.
        events.await("capture://state", [](const json& p) { return p.value("state", "") == "recording"; });
        events.await("capture://warning");
        run(surface, "pause_capture");
        events.await("capture://state", [](const json& p) { return p.value("state", "") == "paused"; });
        run(surface, "capture_status");
        run(surface, "resume_capture");
        events.await("capture://state", [](const json& p) { return p.value("state", "") == "recording"; });
        // The reply is the recording's path as a JSON string, reused as the path argument below.
        const json path = run(surface, "stop_capture");
        events.await("capture://ended");
        run(surface, "list_pending_recordings");
        run(surface, "read_recording_base64", {{"path", path}});
        run(surface, "discard_recording", {{"path", path}});
        run(surface, "list_input_devices");
        run(surface, "list_output_devices");
        run(surface, "set_output_device", {{"uid", "speakers"}});
        run(surface, "screen_recording_allowed");
        run(surface, "clipboard_write", {{"text", "notes"}});
        run(surface, "secret_set", {{"account", "lumra_token"}, {"value", "token"}});
        run(surface, "secret_get", {{"account", "lumra_token"}});
        run(surface, "secret_delete", {{"account", "lumra_token"}});
        run(surface, "get_app_settings");
        run(surface, "set_app_settings", {{"settings", {{"theme", "dark"}}}});
        run(surface, "start_watching");
        // Waiting for the script's last line means every watcher event has been recorded before
        // watching stops.
        events.await("watch://event", [](const json& p) { return p.value("event", "") == "capture-ended"; });
        run(surface, "stop_watching");
    }
    // This runs after the block, when the surface is already destroyed, so events raised while it
    // closed are printed too.
    for (const auto& [name, payload] : events.all())
        print({{"kind", "event"}, {"name", name}, {"payload", payload}});
    return 0;
}
