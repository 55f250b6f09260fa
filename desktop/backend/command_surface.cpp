#include "command_surface.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "app_settings.h"
#include "autostart_entry.h"
#include "call_prompt_runner.h"
#include "capture_state.h"
#include "child_process.h"
#include "clipboard_tool.h"
#include "command_args.h"
#include "device_commands.h"
#include "external_url.h"
#include "recording_file.h"
#include "recordings_folder.h"
#include "secret_store.h"
#include "serial_lanes.h"
#include "sidecar_location.h"
#include "user_folders.h"
#include "watcher.h"

namespace lumra::desktop {
namespace {

using nlohmann::json;
using Result = Outcome<json>;

// How long start_watching waits for the watcher's first picture; a sound server that is not there yet is
// answered with null, and the picture follows as a watch://event.
constexpr auto kFirstPictureWait = std::chrono::seconds(3);

template <class T>
Result asJson(Outcome<T> outcome) {
    if (!outcome.ok()) return Result::failure(outcome.error());
    if constexpr (std::is_same_v<T, Nothing>) {
        return Result::success(nullptr);
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        return Result::success(outcome.value() ? json(*outcome.value()) : json(nullptr));
    } else {
        return Result::success(json(std::move(outcome.value())));
    }
}

// A body's failure stays an answer: what the bodies can throw (JSON access, file system, memory, threads) all
// derive from std::exception and must not take the window down.
template <class Body>
Result guarded(const std::string& name, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        return Result::failure("command " + name + " failed: " + e.what());
    }
}

CommandReply replyOf(const Result& result) {
    if (!result.ok()) return {false, result.error()};
    return {true, result.value().dump(-1, ' ', false, json::error_handler_t::replace)};
}

// null when the keyring holds the value; the page's sentence when only this session does.
Result keptAnswer(const Outcome<SecretKept>& kept) {
    if (!kept.ok()) return Result::failure(kept.error());
    if (kept.value() == SecretKept::InKeyring) return Result::success(nullptr);
    return Result::success({{"keptForSession", true}, {"message", kNoKeyringMessage}});
}

// Runs `body` with the decoded text argument `key`, or answers the decoding error without running it.
template <class Body>
Result withText(const CommandArgs& args, const char* key, Body&& body) {
    auto value = args.text(key);
    if (!value.ok()) return Result::failure(value.error());
    return body(value.value());
}

}  // namespace

struct CommandSurface::Impl : CallPromptHost {
    // Takes a body's result, once, on whatever thread the body ended.
    using Answer = std::function<void(Result)>;
    using Handler = std::function<void(Impl&, const std::string& name, CommandArgs, Answer)>;

    explicit Impl(CommandSurfaceOptions o)
        : options(std::move(o)),
          recordingsFolder(options.recordingsFolder.empty() ? recordingFolder() : options.recordingsFolder),
          configHome(options.configHome.empty() ? lumra::desktop::configHome() : options.configHome),
          settings(appSettingsFile(configHome)),
          secrets(options.secretStoreTimeout),
          capture(CaptureHooks{[this](const std::string& name, const json& payload) { emit(name, payload); },
                               [this](const std::string& mix) { markRecovered(mix); }, "",
                               options.captureTimings}),
          watcher([this] { return sidecarPath(); }, [this](const json& line) { onWatchLine(line); },
                  options.watchTimings) {
        {
            std::lock_guard guard(callPromptMutex);
            callPrompt = std::make_unique<CallPromptRunner>(*this, options.callPromptTimings);
        }
        if (!options.deferBackgroundWork) startBackgroundWork();
        followCallSettings(settings.current());
    }

    void startBackgroundWork() {
        std::lock_guard guard(settingsChange);
        if (std::exchange(backgroundStarted, true)) return;
        recovery = std::thread([this] { recoverInterrupted(); });
        watcher.want("call", settings.current()[kCallPromptKey] != "off");
    }

    CommandSurfaceOptions options;
    const std::string recordingsFolder;
    const std::string configHome;
    AppSettingsStore settings;
    SecretStore secrets;
    std::mutex settingsChange;  // one change of the settings and the autostart entry at a time
    std::mutex recoveredMutex;
    std::set<std::string> recovered;  // mixes rebuilt from journals; under recoveredMutex
    // Made in the constructor's body and ended first in the destructor's; the pointer outlives everything
    // that posts to it, which then finds it empty.
    std::mutex callPromptMutex;
    std::unique_ptr<CallPromptRunner> callPrompt;  // under callPromptMutex
    CaptureState capture;                          // after what its hooks use, so it ends before them
    Watcher watcher;
    std::thread recovery;            // rebuilds them, off the main thread
    bool backgroundStarted = false;  // under settingsChange

    SerialLanes lanes;  // last: ends first, running its jobs while everything they use still exists

    ~Impl() override {
        // First, while everything it acts on still exists; whatever is posted to it later is dropped.
        std::unique_ptr<CallPromptRunner> prompt;
        {
            std::lock_guard guard(callPromptMutex);
            prompt = std::move(callPrompt);
        }
        prompt.reset();
        if (recovery.joinable()) recovery.join();
    }

    void toCallPrompt(CallPromptRunner::Input input) {
        std::lock_guard guard(callPromptMutex);
        if (callPrompt) callPrompt->post(std::move(input));
    }

    // The prompt keeps the watcher running while it may act, once the background work has started.
    void followCallSettings(const json& current) {
        const std::string mode = current[kCallPromptKey];
        std::vector<std::string> neverAsk = current[kNeverAskAppsKey];
        if (backgroundStarted) watcher.want("call", mode != "off");
        toCallPrompt([mode, neverAsk](CallPrompt& prompt, CallPrompt::Clock::time_point now) {
            return prompt.setSettings(mode, neverAsk, now);
        });
    }

    // CallPromptHost
    void show(const Notification& notification) override {
        if (options.notifications != nullptr) options.notifications->show(notification);
    }
    void withdraw(const std::string& id) override {
        if (options.notifications != nullptr) options.notifications->withdraw(id);
    }
    void emit(const std::string& name, const nlohmann::json& payload) override {
        if (name == "capture://ended") {
            toCallPrompt(
                [](CallPrompt& p, CallPrompt::Clock::time_point now) { return p.onRecordingEnded(now); });
        }
        if (options.events == nullptr) return;
        options.events->emit(name, payload.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    Outcome<Nothing> startRecording() override {
        auto started = startCapture(recordSources(), StartedBy::Call);
        if (!started.ok()) return Outcome<Nothing>::failure(started.error());
        return succeeded();
    }
    void stopRecording() override { (void)stopCapture(nullptr); }

    // Tells the tool to stop; `answer` (when given) gets the outcome once the files are written.
    Outcome<Nothing> stopCapture(Answer answer) {
        auto run = capture.beginStop();
        if (!run.ok()) return Outcome<Nothing>::failure(run.error());
        toCallPrompt(
            [](CallPrompt& p, CallPrompt::Clock::time_point now) { return p.onRecordingEnded(now); });
        lanes.post("capture", [run = std::move(run.value()), answer = std::move(answer)] {
            auto outcome = run->finishStop();
            if (answer) answer(asJson(std::move(outcome)));
        });
        return succeeded();
    }

    // The body answers on the calling thread.
    template <class Body>
    static Handler now(Body body) {
        return [body](Impl& self, const std::string& name, CommandArgs args, Answer answer) {
            answer(guarded(name, [&] { return body(self, args); }));
        };
    }

    // The body waits for something outside the app: it runs on `lane`, leaving the caller free.
    template <class Body>
    static Handler later(const char* lane, Body body) {
        return [lane, body](Impl& self, const std::string& name, CommandArgs args, Answer answer) {
            self.lanes.post(lane, [&self, body, name, args = std::move(args), answer = std::move(answer)] {
                answer(guarded(name, [&] { return body(self, args); }));
            });
        };
    }

    std::string autostartFile() const { return autostartEntryFile(configHome); }

    json currentSettings() const {
        json current = settings.current();
        // What the session will really do, also after the user removed the entry with the desktop's tools.
        current[kStartAtLoginKey] = autostartEnabled(autostartFile());
        return current;
    }

    // The recorder's saved choice, for a recording the page did not start.
    Sources recordSources() const {
        auto saved = decodeSources(settings.current()[kRecordSourcesKey]);
        return saved.ok() ? saved.value() : Sources{true, true, std::nullopt, false};
    }

    Outcome<std::string> startCapture(const Sources& sources, StartedBy by) {
        auto folder = ensureRecordingFolder(recordingsFolder);
        if (!folder.ok()) return Outcome<std::string>::failure("Cannot record: " + folder.error());
        auto started = capture.start(sources, sidecarPath(), folder.value(), by);
        if (started.ok()) {
            toCallPrompt([byCall = by == StartedBy::Call](CallPrompt& p, CallPrompt::Clock::time_point now) {
                return p.onRecordingStarted(byCall, now);
            });
        }
        return started;
    }

    Result changeSettings(const CommandArgs& args) {
        auto changes = args.object("settings");
        if (!changes.ok()) return Result::failure(changes.error());
        if (auto problem = appSettingsProblem(changes.value()))
            return Result::failure(args.invalid("settings", *problem));
        std::lock_guard guard(settingsChange);
        const json before = currentSettings();
        if (const auto login = changes.value().find(kStartAtLoginKey); login != changes.value().end()) {
            const std::string program =
                options.desktopProgram.empty() ? std::string("lumra-desktop") : options.desktopProgram;
            auto done = login->get<bool>() ? writeAutostartEntry(autostartFile(), program)
                                           : removeAutostartEntry(autostartFile());
            if (!done.ok())
                return Result::failure("Cannot change \"Start Lumra when I log in\": " + done.error());
        }
        auto changed = settings.change(changes.value());
        if (!changed.ok()) return Result::failure(changed.error());
        json after = currentSettings();
        if (after != before) {
            followCallSettings(after);
            emit("app_settings://changed", after);
        }
        return Result::success(std::move(after));
    }

    // Recordings cut short by a crash, a kill or a power cut left a journal: the capture tool turns each into
    // the files its finish would have written, and they join the pending recordings.
    void recoverInterrupted() {
        const std::string& folder = recordingsFolder;
        for (const std::string& mix : interruptedRecordings(folder)) {
            // A recording started since the app did (from a launch option, the call prompt) has a journal
            // too: it is being written, not cut short.
            if (capture.inProgress(mix)) continue;
            {
                // Marked before the files appear, so the list never shows them as an ordinary recording.
                std::lock_guard guard(recoveredMutex);
                recovered.insert(mix);
            }
            auto run = runCollectingOutput({sidecarPath(), {"--recover", mix}});
            if (!run.ok() || !exitedSuccessfully(run.value().waitStatus)) {
                {
                    std::lock_guard guard(recoveredMutex);
                    recovered.erase(mix);
                }
                const std::string why = run.ok() ? run.value().err : run.error();
                std::fprintf(stderr, "lumra-desktop: could not recover %s: %s\n", mix.c_str(), why.c_str());
            }
        }
    }

    void onWatchLine(const json& line) {
        emit("watch://event", line);
        toCallPrompt(
            [line](CallPrompt& p, CallPrompt::Clock::time_point now) { return p.onWatchLine(line, now); });
    }

    void markRecovered(const std::string& mix) {
        std::lock_guard guard(recoveredMutex);
        recovered.insert(mix);
    }

    Result pendingRecordings() {
        const std::string& folder = recordingsFolder;
        std::set<std::string> recoveredNow;
        {
            std::lock_guard guard(recoveredMutex);
            recoveredNow = recovered;
        }
        json list = json::array();
        const auto running = capture.running();
        for (const auto& r : listPendingRecordings(folder, running ? running->path : "", recoveredNow)) {
            json files = json::array();
            for (const auto& file : r.files) files.push_back({{"path", file.path}, {"bytes", file.bytes}});
            list.push_back({{"path", r.path},
                            {"startedAt", r.startedAt},
                            {"bytes", r.bytes},
                            {"recovered", r.recovered},
                            {"files", std::move(files)}});
        }
        return Result::success(std::move(list));
    }

    // null while nothing records, so a page loaded during a recording can show it and stop it.
    Result captureStatus() {
        const auto running = capture.running();
        if (!running) return Result::success(nullptr);
        return Result::success({{"path", running->path},
                                {"startedAt", running->startedAt},
                                {"sources", encodeSources(running->sources)},
                                {"paused", running->paused},
                                {"pausedMs", running->pausedMs},
                                {"micName", running->micName ? json(*running->micName) : json(nullptr)},
                                {"startedBy", running->startedBy == StartedBy::Call ? "call" : "user"}});
    }

    Result discard(const std::string& path) {
        if (capture.inProgress(path))
            return Result::failure("discard " + path + ": the recording is still in progress");
        auto discarded = discardRecording(path, recordingsFolder);
        if (discarded.ok()) {
            std::lock_guard guard(recoveredMutex);
            recovered.erase(path);
        }
        return asJson(std::move(discarded));
    }

    std::string sidecarPath() const {
        return locateSidecar(options.executableDir, options.developmentSidecar.empty()
                                                        ? developmentSidecarPath()
                                                        : options.developmentSidecar);
    }

    Outcome<Nothing> writeClipboard(const std::string& text) {
        if (options.clipboard == nullptr) return writeClipboardThroughTool(text);
        return options.clipboard->writeText(text);
    }

    static const std::map<std::string, Handler>& table();
};

const std::map<std::string, CommandSurface::Impl::Handler>& CommandSurface::Impl::table() {
    static const std::map<std::string, Handler> kCommands = {
        {"start_capture", now([](Impl& self, const CommandArgs& args) {
             auto sources = args.optionalSources("sources");
             if (!sources.ok()) return Result::failure(sources.error());
             return asJson(self.startCapture(sources.value() ? *sources.value() : self.recordSources(),
                                             StartedBy::User));
         })},
        // The tool is told at once, and the state is free for a new recording; the answer waits for the files
        // on a lane of its own.
        {"stop_capture",
         [](Impl& self, const std::string&, CommandArgs, Answer answer) {
             auto stopping = self.stopCapture(answer);
             if (!stopping.ok()) answer(Result::failure(stopping.error()));
         }},
        {"pause_capture", now([](Impl& self, const CommandArgs&) { return asJson(self.capture.pause()); })},
        {"resume_capture", now([](Impl& self, const CommandArgs&) { return asJson(self.capture.resume()); })},
        {"capture_status", now([](Impl& self, const CommandArgs&) { return self.captureStatus(); })},
        {"list_pending_recordings",
         now([](Impl& self, const CommandArgs&) { return self.pendingRecordings(); })},
        {"discard_recording", now([](Impl& self, const CommandArgs& args) {
             return withText(args, "path", [&](const std::string& path) { return self.discard(path); });
         })},
        {"list_input_devices",
         later("devices",
               [](Impl& self, const CommandArgs&) { return asJson(listInputDevices(self.sidecarPath())); })},
        {"list_output_devices",
         later("devices",
               [](Impl& self, const CommandArgs&) { return asJson(listOutputDevices(self.sidecarPath())); })},
        {"set_output_device", later("devices",
                                    [](Impl& self, const CommandArgs& args) {
                                        return withText(args, "uid", [&](const std::string& uid) {
                                            return asJson(setOutputDevice(self.sidecarPath(), uid));
                                        });
                                    })},
        // Recording the sound server's monitor of the output needs no permission on Linux, unlike screen
        // capture elsewhere, so there is nothing to ask the user for.
        {"screen_recording_allowed", now([](Impl&, const CommandArgs&) { return Result::success(true); })},
        {"read_recording_base64", later("files",
                                        [](Impl& self, const CommandArgs& args) {
                                            return withText(args, "path", [&](const std::string& path) {
                                                return asJson(
                                                    readRecordingBase64(path, self.recordingsFolder));
                                            });
                                        })},
        {"open_external", now([](Impl&, const CommandArgs& args) {
             return withText(args, "url", [](const std::string& url) { return asJson(openExternal(url)); });
         })},
        {"clipboard_write", now([](Impl& self, const CommandArgs& args) {
             return withText(args, "text",
                             [&](const std::string& text) { return asJson(self.writeClipboard(text)); });
         })},
        {"secret_get", later("secrets",
                             [](Impl& self, const CommandArgs& args) {
                                 return withText(args, "account", [&](const std::string& account) {
                                     return asJson(self.secrets.get(account));
                                 });
                             })},
        {"secret_set", later("secrets",
                             [](Impl& self, const CommandArgs& args) {
                                 return withText(args, "account", [&](const std::string& account) {
                                     return withText(args, "value", [&](const std::string& value) {
                                         return keptAnswer(self.secrets.set(account, value));
                                     });
                                 });
                             })},
        {"secret_delete", later("secrets",
                                [](Impl& self, const CommandArgs& args) {
                                    return withText(args, "account", [&](const std::string& account) {
                                        return asJson(self.secrets.remove(account));
                                    });
                                })},
        {"start_watching", later("watch",
                                 [](Impl& self, const CommandArgs&) {
                                     self.watcher.want("page", true);
                                     auto picture = self.watcher.picture(kFirstPictureWait);
                                     return Result::success(picture ? *picture : json(nullptr));
                                 })},
        {"stop_watching", now([](Impl& self, const CommandArgs&) {
             self.watcher.want("page", false);
             return Result::success(nullptr);
         })},
        {"get_app_settings",
         now([](Impl& self, const CommandArgs&) { return Result::success(self.currentSettings()); })},
        {"set_app_settings",
         now([](Impl& self, const CommandArgs& args) { return self.changeSettings(args); })},
    };
    return kCommands;
}

CommandSurface::CommandSurface(CommandSurfaceOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

void CommandSurface::startBackgroundWork() {
    impl_->startBackgroundWork();
}

CommandSurface::~CommandSurface() = default;

namespace {

// Waits for the one answer of an asynchronous invoke.
template <class Start>
CommandReply awaitReply(Start&& start) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto reply = promise->get_future();
    start([promise](CommandReply r) { promise->set_value(std::move(r)); });
    return reply.get();
}

}  // namespace

CommandReply CommandSurface::invoke(const std::string& name, const std::string& argsJson) {
    return awaitReply([&](Responder respond) {
        run(
            name, [&] { return CommandArgs::parse(name, argsJson); }, std::move(respond));
    });
}

CommandReply CommandSurface::invoke(const std::string& name, DecodedJson args) {
    return awaitReply([&](Responder respond) { invoke(name, std::move(args), std::move(respond)); });
}

void CommandSurface::invoke(const std::string& name, DecodedJson args, Responder respond) {
    run(
        name, [&] { return CommandArgs::fromDecoded(name, std::move(args)); }, std::move(respond));
}

std::vector<std::string> CommandSurface::commandNames() {
    std::vector<std::string> names;
    for (const auto& [name, handler] : Impl::table()) names.push_back(name);
    return names;
}

void CommandSurface::notificationAction(const std::string& notificationId, const std::string& actionId) {
    impl_->toCallPrompt([notificationId, actionId](CallPrompt& p, CallPrompt::Clock::time_point now) {
        return p.onAction(notificationId, actionId, now);
    });
}

nlohmann::json CommandSurface::appSettings() const {
    return impl_->currentSettings();
}

template <class Decode>
void CommandSurface::run(const std::string& name, Decode&& decode, Responder respond) {
    const auto& table = Impl::table();
    const auto handler = table.find(name);
    if (handler == table.end()) return respond({false, "command " + name + " not found"});
    auto args = decode();
    if (!args.ok()) return respond({false, args.error()});
    // Exactly one answer, whatever a body does.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    Impl::Answer answer = [respond = std::move(respond), answered](Result result) {
        if (!answered->exchange(true)) respond(replyOf(result));
    };
    try {
        handler->second(*impl_, name, std::move(args.value()), answer);
    } catch (const std::exception& e) {
        answer(Result::failure("command " + name + " failed: " + e.what()));
    }
}

}  // namespace lumra::desktop
