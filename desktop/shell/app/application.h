#pragma once
// lumra-desktop's application: one instance per session, one window, the bridge to the backend's commands,
// deep links of the app's scheme, and the self-updater.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_window.h"
#include "assets/asset_store.h"
#include "bridge/bridge_dispatcher.h"
#include "bridge/command_worker.h"
#include "bridge/event_relay.h"
#include "bridge/gtk_clipboard.h"
#include "command_surface.h"
#include "deeplink/deep_links.h"
#include "downloads/download_manager.h"
#include "net/service_address.h"
#include "session/backend_notices.h"
#include "session/desktop_notifier.h"
#include "session/recording_phase.h"
#include "session/recording_presence.h"
#include "session/window_theme.h"
#include "updater/updater.h"

namespace lumra::desktop::shell {

class Application : public ShellHost {
  public:
    Application();
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs until the last window closes. Returns the exit status.
    int run(int argc, char** argv);

    // ShellHost
    Outcome<Nothing> windowAction(WindowAction action) override;
    std::vector<std::string> launchUrls() override;
    void checkForUpdate(ReplyFn done) override;
    void downloadAndInstallUpdate(ReplyFn done) override;
    void uploadRecording(RecordingUploadArgs args, ReplyFn done) override;
    std::string serviceAddress() override;
    void checkService(std::string url, ReplyFn done) override;
    void suggestPrintTitle(std::string title) override;

  private:
    static gint onLocalOptions(GApplication*, GVariantDict* options, gpointer self);
    static void onStartup(GApplication*, gpointer self);
    static void onActivate(GApplication*, gpointer self);
    static void onOpen(GApplication*, GFile** files, gint count, const gchar* hint, gpointer self);
    static void onShutdown(GApplication*, gpointer self);
#ifdef LUMRA_AUTOMATION_BUILD
    static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* onAutomationCreateView(WebKitAutomationSession*, gpointer self);
#endif

    void createWebContext();
    void addActions();
    void onAction(std::string_view name);
    MainWindow& ensureWindow(bool forAutomation);
    void showWindow();
    // Runs a backend command on the command worker, as the page's commands run; `done` on the main thread.
    void runCommand(const std::string& name, nlohmann::json args, ReplyFn done);
    void runRecordingCommand(const std::string& name, nlohmann::json args);
    // A sentence about something that went wrong outside the page: in the window's notice bar while it shows,
    // else in a notification.
    void reportProblem(const std::string& sentence);
    // An event of the backend, on the main thread: the shell looks at it, then the page gets it.
    void onBackendEvent(const std::string& event, const std::string& payloadJson);
    void applyAppSettings(const nlohmann::json& settings);
    void recordingChanged();
    void onNoticeAction(const std::string& id, const std::string& action);
    bool keepWindowOnClose();
    void requestQuit();
    void askBeforeQuitting();
    void stopThenQuit();
    void emitDeepLinks(const std::vector<std::string>& links);
    void reportDownload(const DownloadReport& report);
    ServiceAddress currentServiceAddress() const;
    void startBackgroundWork();

    GtkApplication* app_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    AssetStore assets_;
    GtkClipboardService clipboard_;
    std::unique_ptr<CommandSurface> commands_;
    std::unique_ptr<CommandWorker> worker_;  // runs commands_'s bodies; goes before it
    std::string bridgeKey_;
    std::unique_ptr<BridgeDispatcher> dispatcher_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<DownloadManager> downloads_;
    DeepLinks deepLinks_;
    std::vector<std::string> undeliveredLinks_;
    Updater updater_;
    std::optional<AvailableUpdate> foundUpdate_;
    bool installing_ = false;
    LaunchRequest options_;
    gint64 launchedAt_ = 0;
    guint backgroundWorkTimer_ = 0;  // the backend's background work, should nothing paint before it
    std::unique_ptr<EventRelay> events_;
    RecordingTracker recording_;
    std::unique_ptr<DesktopNotifier> notifier_;
    std::unique_ptr<BackendNotices> backendNotices_;
    std::unique_ptr<RecordingPresence> presence_;
    std::unique_ptr<WindowTheme> theme_;
    GMenuModel* menu_ = nullptr;
    GtkWidget* quitDialog_ = nullptr;
    // In the background: closing the window hides it and Lumra keeps running (started with --hidden, or the
    // window was closed during a recording).
    bool background_ = false;
    bool startHidden_ = false;  // the first window is built hidden (--hidden)
    bool quitting_ = false;
};

}  // namespace lumra::desktop::shell
