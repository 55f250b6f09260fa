#pragma once
// lumra-desktop's application: one instance per session, one window, the bridge to the backend's commands,
// deep links of the app's scheme, and the self-updater.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "assets/asset_store.h"
#include "bridge/bridge_dispatcher.h"
#include "bridge/command_worker.h"
#include "bridge/gtk_clipboard.h"
#include "command_surface.h"
#include "deeplink/deep_links.h"
#include "downloads/download_manager.h"
#include "net/service_address.h"
#include "updater/updater.h"

namespace lumra::desktop::shell {

struct LaunchOptions {
    bool automation = false;        // test builds only: a WebDriver session drives the window
    bool reportFirstPaint = false;  // test builds only: print when the interface is first painted
};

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

  private:
    static void onStartup(GApplication*, gpointer self);
    static void onActivate(GApplication*, gpointer self);
    static void onOpen(GApplication*, GFile** files, gint count, const gchar* hint, gpointer self);
    static void onShutdown(GApplication*, gpointer self);
#ifdef LUMRA_AUTOMATION_BUILD
    static gint onCommandLineOptions(GApplication*, GVariantDict* options, gpointer self);
    static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* onAutomationCreateView(WebKitAutomationSession*, gpointer self);
#endif

    void createWebContext();
    MainWindow& ensureWindow(bool forAutomation);
    void emitDeepLinks(const std::vector<std::string>& links);
    void reportDownload(const DownloadReport& report);
    ServiceAddress currentServiceAddress() const;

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
    LaunchOptions options_;
    gint64 launchedAt_ = 0;
};

}  // namespace lumra::desktop::shell
