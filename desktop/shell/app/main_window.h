#pragma once
// The one window: a GTK header bar with the desktop's own window buttons, and below it a web view showing the
// interface, covered by a native loading state until the page has painted. Owns the view's bridge endpoint,
// its navigation policy and the delivery of shell events.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/bridge_dispatcher.h"
#include "navigation/navigation_policy.h"

namespace lumra::desktop::shell {

struct WindowSettings {
    std::string title;
    std::string startUrl;                 // the interface's page
    AppOrigins origins;                   // pages allowed to use the bridge
    std::string bridgeKey;                // the page key the injected script sends (see BridgeDispatcher)
    std::string loadingLogoSvg;           // the logo the loading state shows; empty: none
    bool developerExtras = false;         // web inspector (development and test builds)
    bool controlledByAutomation = false;  // view made for a WebDriver session
    bool closeOnPageRequest = false;      // honour the view's "close" (WebDriver closes windows that way)
    std::string printToFile;     // test builds: the print dialog answers itself, printing into this PDF
    std::string testPageScript;  // test builds: run once in the page after its first paint
    bool startHidden = false;    // built and loading, but not shown until presented
    GMenuModel* menu = nullptr;  // the header bar's menu; not owned, may be null
    bool dark = false;           // the look the window starts with (see setDark)
};

class MainWindow {
  public:
    MainWindow(GtkApplication* app, WebKitWebContext* context, BridgeDispatcher& dispatcher,
               WindowSettings settings);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    WebKitWebView* view() const { return view_; }
    GtkWindow* window() const { return window_; }

    void present();
    void hide();
    bool shown() const;
    Outcome<Nothing> perform(WindowAction action);

    // Sends an event to the page; held back until the interface page has loaded.
    void emitEvent(const std::string& event, const std::string& payloadJson);
    // Sends an event that only matters now (a level reading): dropped while the page is not there to take it.
    void emitTransientEvent(const std::string& event, const std::string& payloadJson);

    // The native parts painted before and around the page (its background, the loading state) in the dark or
    // the light look; GTK's own widgets follow GTK's settings by themselves.
    void setDark(bool dark);

    // Shows one sentence in a bar along the bottom of the window: a confirmation goes by itself after a few
    // seconds, a problem stays until the user closes it.
    void showNotice(const std::string& text, bool problem);

    // The title the next print proposes as its file name, in the user's documents folder.
    void suggestPrintTitle(std::string title) { printTitle_ = std::move(title); }

    // Runs once when the window is gone (closed by the user or destroyed).
    void onDestroyed(std::function<void()> callback) { destroyed_ = std::move(callback); }
    // Asked when the user closes the window: true keeps it, hidden, instead of closing it.
    void onCloseRequest(std::function<bool()> callback) { closeRequest_ = std::move(callback); }
    // Runs after the window was shown or hidden.
    void onShownChanged(std::function<void()> callback) { shownChanged_ = std::move(callback); }
    // Runs after the interface page has loaded and painted its first frame.
    void onFirstPaint(std::function<void()> callback) { firstPaint_ = std::move(callback); }

  private:
    struct PointerPress {
        guint button = 0;
        gint rootX = 0;
        gint rootY = 0;
        guint32 time = 0;
    };

    static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
    static gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer self);
    static void onViewClose(WebKitWebView*, gpointer self);
    static gboolean onPrint(WebKitWebView*, WebKitPrintOperation* operation, gpointer self);
    static void onWindowDestroy(GtkWidget*, gpointer self);
    static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
    static void onTitleChanged(WebKitWebView*, GParamSpec*, gpointer self);

    void buildWindow(GtkApplication* app);
    GtkWidget* buildLoadingState();
    GtkWidget* buildNoticeBar();
    void hideNotice();
    void endLoadingState();
    void installBridge();
    void deliverPending();
    bool pageIsApp() const;

    BridgeDispatcher& dispatcher_;
    WindowSettings settings_;
    WebKitUserContentManager* content_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWindow* window_ = nullptr;
    GtkWidget* header_ = nullptr;
    GtkWidget* loading_ = nullptr;  // the loading state while it shows
    GtkWidget* spinner_ = nullptr;  // its spinner
    guint spinnerTimeout_ = 0;      // until the spinner turns
    GtkWidget* noticeBar_ = nullptr;
    GtkWidget* noticeText_ = nullptr;
    guint noticeTimeout_ = 0;
    GCancellable* pending_ = g_cancellable_new();  // the view's answers still on their way to this object
    std::optional<PointerPress> lastPress_;
    std::vector<std::pair<std::string, std::string>> pendingEvents_;
    bool pageReady_ = false;
    std::string printTitle_;
    std::function<void()> destroyed_;
    std::function<void()> firstPaint_;
    std::function<bool()> closeRequest_;
    std::function<void()> shownChanged_;
};

}  // namespace lumra::desktop::shell
