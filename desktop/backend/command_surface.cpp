#include "command_surface.h"

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "capture_state.h"
#include "child_process.h"
#include "clipboard_tool.h"
#include "command_args.h"
#include "device_commands.h"
#include "external_url.h"
#include "recording_file.h"
#include "recordings_folder.h"
#include "secret_store.h"
#include "sidecar_location.h"

namespace lumra::desktop {
namespace {

using nlohmann::json;
using Result = Outcome<json>;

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

// Runs `body` with the decoded text argument `key`, or answers the decoding error without running it.
template <class Body>
Result withText(const CommandArgs& args, const char* key, Body&& body) {
    auto value = args.text(key);
    if (!value.ok()) return Result::failure(value.error());
    return body(value.value());
}

}  // namespace

struct CommandSurface::Impl {
    using Handler = std::function<Result(Impl&, const CommandArgs&)>;

    CommandSurfaceOptions options;
    CaptureState capture;
    std::mutex recoveredMutex;
    std::set<std::string> recovered;  // mixes rebuilt from journals at start-up; under recoveredMutex
    std::thread recovery;             // rebuilds them, off the main thread

    ~Impl() {
        if (recovery.joinable()) recovery.join();
    }

    // Recordings cut short by a crash, a kill or a power cut left a journal: the capture tool turns each into
    // the files its finish would have written, and they join the pending recordings.
    void recoverInterrupted() {
        const std::string folder = recordingFolder();
        for (const std::string& mix : interruptedRecordings(folder)) {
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

    Result pendingRecordings() {
        const std::string folder = recordingFolder();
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
        const Sources& sources = running->sources;
        return Result::success(
            {{"path", running->path},
             {"startedAt", running->startedAt},
             {"sources",
              {{"system", sources.system},
               {"microphone", sources.microphone},
               {"micDevice",
                sources.micDevice && !sources.micDevice->empty() ? json(*sources.micDevice) : json(nullptr)},
               {"enhancedEchoCancel", sources.enhancedEchoCancel}}}});
    }

    Result discard(const std::string& path) {
        const auto running = capture.running();
        if (running && running->path == path)
            return Result::failure("discard " + path + ": the recording is still in progress");
        auto discarded = discardRecording(path, recordingFolder());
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
        {"start_capture",
         [](Impl& self, const CommandArgs& args) {
             auto sources = args.sources("sources");
             if (!sources.ok()) return Result::failure(sources.error());
             auto folder = ensureRecordingFolder();
             if (!folder.ok()) return Result::failure("Cannot record: " + folder.error());
             return asJson(self.capture.start(sources.value(), self.sidecarPath(), folder.value()));
         }},
        {"stop_capture", [](Impl& self, const CommandArgs&) { return asJson(self.capture.stop()); }},
        {"capture_status", [](Impl& self, const CommandArgs&) { return self.captureStatus(); }},
        {"list_pending_recordings", [](Impl& self, const CommandArgs&) { return self.pendingRecordings(); }},
        {"discard_recording",
         [](Impl& self, const CommandArgs& args) {
             return withText(args, "path", [&](const std::string& path) { return self.discard(path); });
         }},
        {"list_input_devices",
         [](Impl& self, const CommandArgs&) { return asJson(listInputDevices(self.sidecarPath())); }},
        {"list_output_devices",
         [](Impl& self, const CommandArgs&) { return asJson(listOutputDevices(self.sidecarPath())); }},
        {"set_output_device",
         [](Impl& self, const CommandArgs& args) {
             return withText(args, "uid", [&](const std::string& uid) {
                 return asJson(setOutputDevice(self.sidecarPath(), uid));
             });
         }},
        // Recording the sound server's monitor of the output needs no permission on Linux, unlike screen
        // capture elsewhere, so there is nothing to ask the user for.
        {"screen_recording_allowed", [](Impl&, const CommandArgs&) { return Result::success(true); }},
        {"read_recording_base64",
         [](Impl&, const CommandArgs& args) {
             return withText(args, "path", [](const std::string& path) {
                 return asJson(readRecordingBase64(path, recordingFolder()));
             });
         }},
        {"open_external",
         [](Impl&, const CommandArgs& args) {
             return withText(args, "url", [](const std::string& url) { return asJson(openExternal(url)); });
         }},
        {"clipboard_write",
         [](Impl& self, const CommandArgs& args) {
             return withText(args, "text",
                             [&](const std::string& text) { return asJson(self.writeClipboard(text)); });
         }},
        {"secret_get",
         [](Impl& self, const CommandArgs& args) {
             return withText(args, "account", [&](const std::string& account) {
                 return asJson(secretGet(account, self.options.secretStoreTimeout));
             });
         }},
        {"secret_set",
         [](Impl& self, const CommandArgs& args) {
             return withText(args, "account", [&](const std::string& account) {
                 return withText(args, "value", [&](const std::string& value) {
                     return asJson(secretSet(account, value, self.options.secretStoreTimeout));
                 });
             });
         }},
        {"secret_delete",
         [](Impl& self, const CommandArgs& args) {
             return withText(args, "account", [&](const std::string& account) {
                 return asJson(secretDelete(account, self.options.secretStoreTimeout));
             });
         }},
    };
    return kCommands;
}

CommandSurface::CommandSurface(CommandSurfaceOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->recovery = std::thread([impl = impl_.get()] { impl->recoverInterrupted(); });
}

CommandSurface::~CommandSurface() = default;

CommandReply CommandSurface::invoke(const std::string& name, const std::string& argsJson) {
    return run(name, [&] { return CommandArgs::parse(name, argsJson); });
}

CommandReply CommandSurface::invoke(const std::string& name, DecodedJson args) {
    return run(name, [&] { return CommandArgs::fromDecoded(name, std::move(args)); });
}

template <class Decode>
CommandReply CommandSurface::run(const std::string& name, Decode&& decode) {
    const auto& table = Impl::table();
    const auto handler = table.find(name);
    if (handler == table.end()) return {false, "command " + name + " not found"};
    auto args = decode();
    if (!args.ok()) return {false, args.error()};
    // A body's failure stays a reply: nothing thrown inside a command may take the window down.
    try {
        auto result = handler->second(*impl_, args.value());
        if (!result.ok()) return {false, result.error()};
        return {true, result.value().dump(-1, ' ', false, json::error_handler_t::replace)};
    } catch (const std::exception& e) {
        return {false, "command " + name + " failed: " + e.what()};
    } catch (...) {
        return {false, "command " + name + " failed"};
    }
}

}  // namespace lumra::desktop
