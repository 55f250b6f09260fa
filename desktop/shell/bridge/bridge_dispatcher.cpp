#include "bridge/bridge_dispatcher.h"

#include <array>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

namespace lumra::desktop::shell {
namespace {

using nlohmann::json;

constexpr std::string_view kShellOperationPrefix = "plugin:";

enum class ShellOperation {
    WindowUnminimize,
    WindowShow,
    WindowSetFocus,
    WindowStartDragging,
    WindowToggleMaximize,
    DeepLinkGetCurrent,
    UpdaterCheck,
    UpdaterDownloadAndInstall,
};

constexpr std::array<std::pair<std::string_view, ShellOperation>, 8> kShellOperations{{
    {"plugin:window|unminimize", ShellOperation::WindowUnminimize},
    {"plugin:window|show", ShellOperation::WindowShow},
    {"plugin:window|set_focus", ShellOperation::WindowSetFocus},
    {"plugin:window|start_dragging", ShellOperation::WindowStartDragging},
    {"plugin:window|toggle_maximize", ShellOperation::WindowToggleMaximize},
    {"plugin:deep-link|get_current", ShellOperation::DeepLinkGetCurrent},
    {"plugin:updater|check", ShellOperation::UpdaterCheck},
    {"plugin:updater|download_and_install", ShellOperation::UpdaterDownloadAndInstall},
}};

std::optional<ShellOperation> shellOperationNamed(std::string_view name) {
    for (const auto& [known, operation] : kShellOperations) {
        if (known == name) return operation;
    }
    return std::nullopt;
}

CommandReply success(std::string json) {
    return {true, std::move(json)};
}
CommandReply failure(std::string error) {
    return {false, std::move(error)};
}

CommandReply fromWindowAction(const std::optional<std::string>& error) {
    return error ? failure(*error) : success("null");
}

}  // namespace

BridgeDispatcher::BridgeDispatcher(BackendInvoke backend, ShellHost& host)
    : backend_(std::move(backend)), host_(host) {}

void BridgeDispatcher::handle(std::string_view message, ReplyFn reply) {
    const json parsed = json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") ||
        !parsed["cmd"].is_string()) {
        reply(failure("malformed bridge message: expected {\"cmd\": string, \"args\": object}"));
        return;
    }
    const auto name = parsed["cmd"].get<std::string>();
    const json args = parsed.value("args", json());
    if (!args.is_null() && !args.is_object()) {
        reply(failure("invalid arguments for command " + name + ": expected an object"));
        return;
    }
    if (name.starts_with(kShellOperationPrefix)) {
        handleShellOperation(name, std::move(reply));
        return;
    }
    // The backend's errors are values; anything thrown past it still becomes one answer, not a dead shell.
    try {
        reply(backend_(name, args.is_null() ? std::string() : args.dump()));
    } catch (const std::exception& e) {
        reply(failure("command " + name + " failed: " + e.what()));
    }
}

void BridgeDispatcher::handleShellOperation(const std::string& name, ReplyFn reply) {
    const auto operation = shellOperationNamed(name);
    if (!operation) {
        reply(failure("operation not allowed: " + name));
        return;
    }
    switch (*operation) {
        case ShellOperation::WindowUnminimize:
            return reply(fromWindowAction(host_.windowAction(WindowAction::Unminimize)));
        case ShellOperation::WindowShow:
            return reply(fromWindowAction(host_.windowAction(WindowAction::Show)));
        case ShellOperation::WindowSetFocus:
            return reply(fromWindowAction(host_.windowAction(WindowAction::SetFocus)));
        case ShellOperation::WindowStartDragging:
            return reply(fromWindowAction(host_.windowAction(WindowAction::StartDragging)));
        case ShellOperation::WindowToggleMaximize:
            return reply(fromWindowAction(host_.windowAction(WindowAction::ToggleMaximize)));
        case ShellOperation::DeepLinkGetCurrent: {
            const auto urls = host_.launchUrls();
            return reply(success(urls.empty() ? "null" : json(urls).dump()));
        }
        case ShellOperation::UpdaterCheck:
            return host_.checkForUpdate(std::move(reply));
        case ShellOperation::UpdaterDownloadAndInstall:
            return host_.downloadAndInstallUpdate(std::move(reply));
    }
}

std::string encodeReplyForPage(const std::string& command, const CommandReply& reply) {
    if (!reply.ok)
        return json{{"ok", false}, {"error", reply.payload}}.dump(-1, ' ', false,
                                                                  json::error_handler_t::replace);
    json value = json::parse(reply.payload, nullptr, false);
    if (value.is_discarded()) {
        return json{{"ok", false}, {"error", "command " + command + " returned a malformed result"}}.dump(
            -1, ' ', false, json::error_handler_t::replace);
    }
    return json{{"ok", true}, {"value", std::move(value)}}.dump(-1, ' ', false,
                                                                json::error_handler_t::replace);
}

}  // namespace lumra::desktop::shell
