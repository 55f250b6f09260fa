#include "command_surface.h"

#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "capture_state.h"
#include "clipboard_tool.h"
#include "command_args.h"
#include "device_commands.h"
#include "external_url.h"
#include "recording_file.h"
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
             return asJson(self.capture.start(sources.value(), self.sidecarPath()));
         }},
        {"stop_capture", [](Impl& self, const CommandArgs&) { return asJson(self.capture.stop()); }},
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
