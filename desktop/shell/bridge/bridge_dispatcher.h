#pragma once
// The shell's end of the page bridge: decodes one message from the injected script (once, within limits on
// size and nesting), sends it to the backend's commands or to the few shell operations the interface may use,
// and answers it exactly once.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_surface.h"
#include "lumra/outcome.h"
#include "uploads/recording_upload_args.h"

namespace lumra::desktop::shell {

using ReplyFn = std::function<void(CommandReply)>;
// Runs a backend command with its decoded arguments (null for none); `done` may run later.
using BackendInvoke = std::function<void(const std::string& name, DecodedJson args, ReplyFn done)>;

// Answered to a message that does not carry the page key (anything but the injected script of the app's
// top-level page).
inline constexpr char kBridgeNotAvailable[] = "the bridge is not available to this page";

enum class WindowAction { Unminimize, Show, SetFocus, StartDragging, ToggleMaximize };

// What the shell itself provides to the dispatcher. Called on the main thread.
class ShellHost {
  public:
    virtual ~ShellHost() = default;
    virtual Outcome<Nothing> windowAction(WindowAction action) = 0;
    // The URLs the app was launched with; empty when none.
    virtual std::vector<std::string> launchUrls() = 0;
    // Asynchronous: `done` runs later on the main thread with the JSON result or an error.
    virtual void checkForUpdate(ReplyFn done) = 0;
    virtual void downloadAndInstallUpdate(ReplyFn done) = 0;
    // Asynchronous like the updater; reports progress to the page as it goes.
    virtual void uploadRecording(RecordingUploadArgs args, ReplyFn done) = 0;
    // The service the page talks to: {"url", "source"}.
    virtual std::string serviceAddress() = 0;
    // Asynchronous: whether a Lumra service answers at `url`, {"reachable", "reason"?}; an address the
    // settings would refuse is an error.
    virtual void checkService(std::string url, ReplyFn done) = 0;
    // The title the page's next print proposes as its file name (the page says it just before it prints).
    virtual void suggestPrintTitle(std::string title) = 0;
};

class BridgeDispatcher {
  public:
    // `pageKey` is the secret that only the injected script knows; it is never shown to the page's own
    // scripts.
    BridgeDispatcher(BackendInvoke backend, ShellHost& host, std::string pageKey);

    // `message` is the JSON text {"cmd": <name>, "args": <object or null>, "key": <page key>}. `reply` runs
    // exactly once: at once for refusals and window operations, when the backend or the updater answers
    // otherwise.
    void handle(std::string_view message, ReplyFn reply);

  private:
    void handleShellOperation(const std::string& name, const DecodedJson& args, ReplyFn reply);

    BackendInvoke backend_;
    ShellHost& host_;
    std::string pageKey_;
};

// The reply as the injected script reads it: {"ok":true,"value":<json>} or {"ok":false,"error":"<text>"}.
// A success's payload goes in as it stands (it is not decoded again); one that is not JSON becomes an error,
// so the page never sees a malformed answer.
std::string encodeReplyForPage(const CommandReply& reply);

}  // namespace lumra::desktop::shell
