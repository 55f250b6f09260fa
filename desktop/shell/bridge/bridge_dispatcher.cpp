/*
 * Routes each bridge message from the page. handle decodes the JSON once under kMessageLimits,
 * checks the page key in constant time and reads cmd and args. A name starting with "plugin:" then
 * goes through a fixed table of shell operations to the ShellHost, and any other name goes to the
 * backend. A duplicate key found while decoding travels with the arguments, so a command can
 * refuse it in its own words. Refusals answer at once; otherwise the host or the backend answers
 * through the reply it is handed. encodeReplyForPage turns that answer into the JSON the injected
 * script reads.
 */
#include "bridge/bridge_dispatcher.h"

#include <array>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

namespace lumra::desktop::shell {
namespace {

using nlohmann::json;

// Any name with this prefix is kept from the backend, even one that names no known operation;
// unknown ones are refused in handleShellOperation.
constexpr std::string_view kShellOperationPrefix = "plugin:";
// Used both for a missing or non-string cmd and for a repeated key found outside args.
constexpr char kMalformed[] = R"(malformed bridge message: expected {"cmd": string, "args": object})";
// Far above any real message (arguments are a few short texts), far below what could hurt.
constexpr JsonLimits kMessageLimits{std::size_t{16} << 20, 32};

enum class ShellOperation {
    WindowUnminimize,
    WindowShow,
    WindowSetFocus,
    WindowStartDragging,
    WindowToggleMaximize,
    DeepLinkGetCurrent,
    UpdaterCheck,
    UpdaterDownloadAndInstall,
    RecordingsUpload,
    ServiceAddress,
    ServiceCheck,
    PrintSuggestTitle,
};

// The whole list of shell operations the page can reach; the strings must match the page's names
// exactly.
constexpr std::array<std::pair<std::string_view, ShellOperation>, 12> kShellOperations{{
    {"plugin:window|unminimize", ShellOperation::WindowUnminimize},
    {"plugin:window|show", ShellOperation::WindowShow},
    {"plugin:window|set_focus", ShellOperation::WindowSetFocus},
    {"plugin:window|start_dragging", ShellOperation::WindowStartDragging},
    {"plugin:window|toggle_maximize", ShellOperation::WindowToggleMaximize},
    {"plugin:deep-link|get_current", ShellOperation::DeepLinkGetCurrent},
    {"plugin:updater|check", ShellOperation::UpdaterCheck},
    {"plugin:updater|download_and_install", ShellOperation::UpdaterDownloadAndInstall},
    {"plugin:recordings|upload", ShellOperation::RecordingsUpload},
    {"plugin:service|address", ShellOperation::ServiceAddress},
    {"plugin:service|check", ShellOperation::ServiceCheck},
    {"plugin:print|suggest_title", ShellOperation::PrintSuggestTitle},
}};

// Linear scan with an exact, case-sensitive match.
std::optional<ShellOperation> shellOperationNamed(std::string_view name) {
    for (const auto& [known, operation] : kShellOperations) {
        if (known == name) return operation;
    }
    return std::nullopt;
}

// A success's payload must already be JSON text, while a failure's payload is plain error text.
CommandReply success(std::string json) {
    return {true, std::move(json)};
}
CommandReply failure(std::string error) {
    return {false, std::move(error)};
}

// A window action that succeeded answers with JSON null.
CommandReply fromWindowAction(const Outcome<Nothing>& done) {
    return done.ok() ? success("null") : failure(done.error());
}

// Every field a non-empty string, given once; the refusals read like the backend commands' own.
Outcome<RecordingUploadArgs> recordingUploadArgs(const std::string& name, const DecodedJson& args) {
    using R = Outcome<RecordingUploadArgs>;
    // Builds errors such as "invalid args `path` for command `plugin:recordings|upload`: missing
    // field `path`".
    const auto invalid = [&name](const std::string& key, const std::string& why) {
        return R::failure("invalid args `" + key + "` for command `" + name + "`: " + why);
    };
    // A duplicate directly inside args has an empty path, because handle dropped its leading
    // "args". One nested deeper is reported under the first key on its path.
    if (const auto& dup = args.repeated) {
        if (dup->path.empty())
            return R::failure("invalid args for command `" + name + "`: duplicate key `" + dup->key + "`");
        return invalid(dup->path.front(), "duplicate field `" + dup->key + "`");
    }
    RecordingUploadArgs out;
    // All four fields are required and checked in this order, so the first failing field decides
    // the error.
    const std::array<std::pair<const char*, std::string*>, 4> fields{{{"path", &out.path},
                                                                      {"pathname", &out.pathname},
                                                                      {"clientToken", &out.clientToken},
                                                                      {"apiUrl", &out.apiUrl}}};
    for (const auto& [key, into] : fields) {
        // Null args (none sent) find nothing and fail as a missing "path".
        const auto it = args.value.is_object() ? args.value.find(key) : args.value.end();
        if (it == args.value.end()) return invalid(key, "missing field `" + std::string(key) + "`");
        // An empty string is refused just like a value of the wrong type.
        if (!it->is_string() || it->get_ref<const std::string&>().empty())
            return invalid(key, "expected a non-empty string");
        *into = it->get<std::string>();
    }
    return R::success(std::move(out));
}

// Lengths that differ, or an empty expected key, never match, so a dispatcher built without a key
// accepts no message.
bool sameKey(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size() || expected.empty()) return false;
    unsigned char difference = 0;  // compared in full whatever differs, so timing tells nothing
    // Example: "ab" against "ac" gives 'b'^'c' = 1, so difference is nonzero and stays nonzero
    // through the OR.
    for (std::size_t i = 0; i < given.size(); ++i) difference |= given[i] ^ expected[i];
    return difference == 0;
}

}  // namespace

// host is held by reference and must outlive the dispatcher.
BridgeDispatcher::BridgeDispatcher(BackendInvoke backend, ShellHost& host, std::string pageKey)
    : backend_(std::move(backend)), host_(host), pageKey_(std::move(pageKey)) {}

void BridgeDispatcher::handle(std::string_view message, ReplyFn reply) {
    auto decoded = decodeJson(message, kMessageLimits);
    // A message over the size or nesting limits fails here, before its key is looked at.
    if (!decoded.ok()) return reply(failure("malformed bridge message: " + decoded.error()));
    json& parsed = decoded.value().value;
    const auto key = parsed.is_object() ? parsed.find("key") : parsed.end();
    // The key is checked before cmd or args are read, so a message without the right key gets the
    // same answer whatever it asks for.
    if (key == parsed.end() || !key->is_string() || !sameKey(key->get_ref<const std::string&>(), pageKey_))
        return reply(failure(kBridgeNotAvailable));
    if (!parsed.contains("cmd") || !parsed["cmd"].is_string()) return reply(failure(kMalformed));
    const auto name = parsed["cmd"].get<std::string>();
    // A key twice in the arguments is the command's own refusal; anywhere else the message is malformed.
    auto repeated = std::move(decoded.value().repeated);
    // A repeated key kept here has a path starting with "args". After the erase its path is
    // relative to args.
    if (repeated && (repeated->path.empty() || repeated->path.front() != "args"))
        return reply(failure(kMalformed));
    if (repeated) repeated->path.erase(repeated->path.begin());
    // Missing args become null, which commands read as no arguments.
    json args = parsed.contains("args") ? std::move(parsed["args"]) : json();
    if (!args.is_null() && !args.is_object())
        return reply(failure("invalid arguments for command " + name + ": expected an object"));
    if (name.starts_with(kShellOperationPrefix))
        return handleShellOperation(name, DecodedJson{std::move(args), std::move(repeated)},
                                    std::move(reply));
    // The backend's errors are values; anything thrown past it still becomes one answer, not a dead shell.
    try {
        // name and reply are copied into the callback because the backend may call it after handle
        // has returned.
        backend_(name, DecodedJson{std::move(args), std::move(repeated)},
                 [name, reply](CommandReply outcome) {
                     // A success whose payload is not JSON text becomes an error here, before it
                     // reaches the page.
                     if (outcome.ok && !json::accept(outcome.payload))
                         outcome = failure("command " + name + " returned a malformed result");
                     reply(std::move(outcome));
                 });
    } catch (const std::exception& e) {
        // The exception's text becomes the command's failure answer.
        reply(failure("command " + name + " failed: " + e.what()));
    }
}

void BridgeDispatcher::handleShellOperation(const std::string& name, const DecodedJson& args, ReplyFn reply) {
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
            // With no launch links the answer is null, not an empty array.
            const auto urls = host_.launchUrls();
            return reply(success(urls.empty() ? "null" : json(urls).dump()));
        }
        case ShellOperation::UpdaterCheck:
            // The host calls reply itself when the update check ends.
            return host_.checkForUpdate(std::move(reply));
        case ShellOperation::UpdaterDownloadAndInstall:
            return host_.downloadAndInstallUpdate(std::move(reply));
        case ShellOperation::RecordingsUpload: {
            auto upload = recordingUploadArgs(name, args);
            if (!upload.ok()) return reply(failure(upload.error()));
            return host_.uploadRecording(std::move(upload.value()), std::move(reply));
        }
        case ShellOperation::ServiceAddress:
            // The address text is sent as it stands; encodeReplyForPage replaces it with an error
            // if it is not JSON.
            return reply(success(host_.serviceAddress()));
        case ShellOperation::ServiceCheck: {
            const auto url = args.value.is_object() ? args.value.find("url") : args.value.end();
            // A duplicate key anywhere in the arguments refuses the command, just as a missing or
            // non-string url does.
            if (args.repeated || url == args.value.end() || !url->is_string())
                return reply(failure("invalid args `url` for command `" + name + "`: expected a string"));
            return host_.checkService(url->get<std::string>(), std::move(reply));
        }
        case ShellOperation::PrintSuggestTitle: {
            const auto title = args.value.is_object() ? args.value.find("title") : args.value.end();
            if (args.repeated || title == args.value.end() || !title->is_string())
                return reply(failure("invalid args `title` for command `" + name + "`: expected a string"));
            // The title is only stored for the next print, so the reply can come at once.
            host_.suggestPrintTitle(title->get<std::string>());
            return reply(success("null"));
        }
    }
}

std::string encodeReplyForPage(const CommandReply& reply) {
    // A valid payload is spliced in as text without being parsed again; for example, "[1,2]" gives
    // {"ok":true,"value":[1,2]}.
    if (reply.ok && json::accept(reply.payload)) return R"({"ok":true,"value":)" + reply.payload + "}";
    const std::string error = reply.ok ? "a command returned a malformed result" : reply.payload;
    // With the replace handler, invalid UTF-8 in the error text is replaced instead of making dump
    // throw, so a reply is always produced.
    return json{{"ok", false}, {"error", error}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace lumra::desktop::shell
