#pragma once
// The backend's command surface: the one entry point through which the shell (or a test) runs a command.
// Knows nothing of the window; the shell hands in the few services that only it can provide.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json_decode.h"
#include "lumra/outcome.h"
#include "timings.h"

namespace lumra::desktop {

// Writes text to the system clipboard. Filled in by the shell with the window toolkit's clipboard.
class ClipboardService {
  public:
    virtual ~ClipboardService() = default;
    virtual Outcome<Nothing> writeText(const std::string& text) = 0;
};

// Hands the backend's events to the shell, which passes them on to the page (and acts on those it needs
// itself, e.g. capture://state). `name` is the event ("capture://level", "watch://event", …), `payloadJson`
// its payload as JSON text. Called from any thread of the backend, never with a lock of the backend held;
// must not block for long (level events come ten times a second).
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void emit(const std::string& name, const std::string& payloadJson) = 0;
};

struct NotificationAction {
    std::string id;     // what comes back through CommandSurface::notificationAction
    std::string label;  // the button's text
};

struct Notification {
    std::string id;  // showing a notification with the same id replaces it
    std::string title;
    std::string body;
    std::vector<NotificationAction> actions;  // buttons, in order
};

// Desktop notifications of the backend (the call prompt). The shell shows them (GNotification); a button the
// user chooses comes back as CommandSurface::notificationAction(notification id, action id); a click on the
// body is the shell's own business (it opens the window). Called from any thread of the backend.
class NotificationService {
  public:
    virtual ~NotificationService() = default;
    virtual void show(const Notification& notification) = 0;
    virtual void withdraw(const std::string& id) = 0;
};

// Exactly one answer per request: a JSON result, or a plain error string.
struct CommandReply {
    bool ok = false;
    std::string payload;  // ok: the result as JSON text ("null" for nothing); else the error string
};

// Takes a command's one answer; may be called on any thread.
using Responder = std::function<void(CommandReply)>;

struct CommandSurfaceOptions {
    std::string executableDir;  // directory of the running lumra-desktop (for the resource folder)
    ClipboardService* clipboard = nullptr;  // not owned; may be null (then a clipboard tool is run)
    // lumra-capture to run when the resource folder has none; empty means the build tree's (the usual case).
    std::string developmentSidecar;
    // How long a secret command waits for the keyring before it gives up with an error.
    std::chrono::milliseconds secretStoreTimeout{10000};
    EventSink* events = nullptr;                   // not owned; may be null (events go nowhere)
    NotificationService* notifications = nullptr;  // not owned; may be null (no notifications)
    // Where recordings live; empty means the user's ($XDG_DATA_HOME/lumra/recordings).
    std::string recordingsFolder;
    // The base of the settings file and the autostart entry; empty means the user's ($XDG_CONFIG_HOME).
    std::string configHome;
    // The program the autostart entry starts; empty means "lumra-desktop" looked up on PATH.
    std::string desktopProgram;
    // The work nothing on screen waits for (rebuilding recordings cut short, the call watcher) waits for
    // startBackgroundWork() instead of starting at once, so that a window can paint first.
    bool deferBackgroundWork = false;
    CaptureTimings captureTimings;
    WatchTimings watchTimings;
    CallPromptTimings callPromptTimings;
};

class CommandSurface {
  public:
    explicit CommandSurface(CommandSurfaceOptions options);
    ~CommandSurface();
    CommandSurface(const CommandSurface&) = delete;
    CommandSurface& operator=(const CommandSurface&) = delete;

    // Matches `name` exactly, decodes `argsJson` (a JSON object; empty text means no arguments), runs the
    // body and waits for its answer.
    CommandReply invoke(const std::string& name, const std::string& argsJson);
    // The same with the arguments already decoded (null for none), as the bridge hands them over.
    CommandReply invoke(const std::string& name, DecodedJson args);
    // Runs the command and answers through `respond`, exactly once. Commands that only look at or change
    // the backend's state answer before this returns; those that wait (stop_capture while the tool finishes,
    // the device commands, read_recording_base64, the secret commands, start_watching) answer later from a
    // thread of the backend, so the caller's thread is free for the next command meanwhile. Commands of one
    // kind answer in the order they came.
    void invoke(const std::string& name, DecodedJson args, Responder respond);

    // A button of a notification the backend showed was chosen.
    void notificationAction(const std::string& notificationId, const std::string& actionId);

    // Starts the work that deferBackgroundWork held back; once, later calls do nothing.
    void startBackgroundWork();

    // The app settings as get_app_settings answers them, for the shell before any page has loaded.
    nlohmann::json appSettings() const;

    // The names of every command, in order (for the test that holds them to the interface's contract).
    static std::vector<std::string> commandNames();

  private:
    template <class Decode>
    void run(const std::string& name, Decode&& decode, Responder respond);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumra::desktop
