#pragma once
// The shell's end of the page bridge: decodes one message from the injected script, sends it to the backend's
// commands or to the few shell operations the interface may use, and answers it exactly once.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_surface.h"

namespace lumra::desktop::shell {

using ReplyFn = std::function<void(CommandReply)>;
using BackendInvoke = std::function<CommandReply(const std::string& name, const std::string& argsJson)>;

enum class WindowAction { Unminimize, Show, SetFocus, StartDragging, ToggleMaximize };

// What the shell itself provides to the dispatcher. Called on the main thread.
class ShellHost {
  public:
    virtual ~ShellHost() = default;
    // nullopt on success, else the error text.
    virtual std::optional<std::string> windowAction(WindowAction action) = 0;
    // The URLs the app was launched with; empty when none.
    virtual std::vector<std::string> launchUrls() = 0;
    // Asynchronous: `done` runs later on the main thread with the JSON result or an error.
    virtual void checkForUpdate(ReplyFn done) = 0;
    virtual void downloadAndInstallUpdate(ReplyFn done) = 0;
};

class BridgeDispatcher {
  public:
    BridgeDispatcher(BackendInvoke backend, ShellHost& host);

    // `message` is the JSON text {"cmd": <name>, "args": <object or null>}. `reply` runs exactly once, at
    // once for commands and window operations, later for updater operations.
    void handle(std::string_view message, ReplyFn reply);

  private:
    void handleShellOperation(const std::string& name, ReplyFn reply);

    BackendInvoke backend_;
    ShellHost& host_;
};

// The reply as the injected script reads it: {"ok":true,"value":<json>} or {"ok":false,"error":"<text>"}.
// A success whose payload is not JSON becomes an error, so the page never sees a malformed answer.
std::string encodeReplyForPage(const std::string& command, const CommandReply& reply);

}  // namespace lumra::desktop::shell
