#include "app/main_window.h"

#include <gio/gio.h>
#include <gtk/gtkunixprint.h>

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/first_paint_probe.h"
#include "assets/embedded_assets.h"
#include "downloads/download_names.h"

namespace lumra::desktop::shell {
namespace {

constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 832;
constexpr int kMinWidth = 820;
constexpr int kMinHeight = 600;
constexpr const char* kHandlerName = "lumra";
constexpr const char* kMessageSignal = "script-message-with-reply-received::lumra";
constexpr int kLogoSize = 64;
constexpr int kLoadingSpacing = 20;
constexpr guint kNoticeSeconds = 6;
// The loading state's spinner turns only once a wait is long enough to notice: each of its frames is drawn on
// the main thread, which a quick start needs for the page.
constexpr guint kSpinnerDelayMs = 1000;
constexpr const char* kWindowKey = "lumra-main-window";
// GTK's printer backend that writes a file instead of printing.
constexpr const char* kFilePrinter = "Print to File";
constexpr guint kPrintDialogPollMs = 100;
// X11's and GDK's numbers for a mouse's back and forward side buttons.
constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

// The page's own background and brand colour (the interface's --color-bg and --color-brand), light and dark,
// painted at once by GTK in place of an empty view until the page has painted.
constexpr const char* kLoadingCss = R"css(
.lumra-loading { background-color: #f6f4ef; }
.lumra-loading spinner { color: #1f4d3a; }
.lumra-loading.dark { background-color: #101713; }
.lumra-loading.dark spinner { color: #7fd1a4; }
)css";
constexpr const char* kDarkClass = "dark";
constexpr GdkRGBA kPageBackground{0xf6 / 255.0, 0xf4 / 255.0, 0xef / 255.0, 1.0};
constexpr GdkRGBA kDarkPageBackground{0x10 / 255.0, 0x17 / 255.0, 0x13 / 255.0, 1.0};
constexpr const char* kMenuIcon = "open-menu-symbolic";

using nlohmann::json;

// One pending answer to the page. Answers exactly once, even if dropped unanswered (then with an error).
class PageReply {
  public:
    PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PageReply() {
        if (reply_) send({false, "the command was dropped without an answer (the app is closing)"});
        g_object_unref(context_);
    }
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;

    void send(const CommandReply& outcome) {
        if (!reply_) return;
        const auto text = encodeReplyForPage(outcome);
        JSCValue* value = jsc_value_new_string(context_, text.c_str());
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply_);
        reply_ = nullptr;
    }

  private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

std::string takeString(gchar* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

void openExternally(const char* uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
        std::cerr << "lumra-desktop: cannot open " << uri << ": "
                  << (error ? error->message : "unknown error") << "\n";
        g_clear_error(&error);
    }
}

// GTK accepts application windows only once the application is registered. A window asked for before that (a
// WebDriver session may ask while start-up runs) joins as soon as the main loop runs, held alive till then.
void attachToApplication(GtkApplication* app, GtkWindow* window) {
    if (g_application_get_is_registered(G_APPLICATION(app))) {
        gtk_application_add_window(app, window);
        return;
    }
    struct Pending {
        GtkApplication* app;
        GtkWindow* window;
    };
    g_application_hold(G_APPLICATION(app));
    g_object_ref(window);
    g_idle_add(
        [](gpointer data) {
            auto* pending = static_cast<Pending*>(data);
            if (!gtk_widget_in_destruction(GTK_WIDGET(pending->window))) {
                gtk_application_add_window(pending->app, pending->window);
            }
            g_application_release(G_APPLICATION(pending->app));
            g_object_unref(pending->window);
            delete pending;
            return G_SOURCE_REMOVE;
        },
        new Pending{app, window});
}

void applyWindowStyle() {
    static bool applied = false;
    if (applied) return;
    applied = true;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kLoadingCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

// The app's logo from its SVG text, or nullptr when it cannot be drawn (the loading state then shows without
// it).
GtkWidget* logoImage(const std::string& svg) {
    if (svg.empty()) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/svg+xml", nullptr);
    if (!loader) return nullptr;
    gdk_pixbuf_loader_set_size(loader, kLogoSize, kLogoSize);
    const bool loaded =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr);
    GtkWidget* image = nullptr;
    if (loaded) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
            image = gtk_image_new_from_pixbuf(pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return image;
}

// GTK's print dialog proposes "output.pdf" in the working directory unless told otherwise: the document's
// title in the user's documents folder instead.
void proposePrintFile(WebKitPrintOperation* operation, const std::string& title) {
    GtkPrintSettings* current = webkit_print_operation_get_print_settings(operation);
    GtkPrintSettings* print = current ? gtk_print_settings_copy(current) : gtk_print_settings_new();
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    gchar* folder = g_filename_to_uri(documents ? documents : g_get_home_dir(), nullptr, nullptr);
    // A file chosen before would otherwise win over the folder and the name.
    gtk_print_settings_unset(print, GTK_PRINT_SETTINGS_OUTPUT_URI);
    if (folder) gtk_print_settings_set(print, GTK_PRINT_SETTINGS_OUTPUT_DIR, folder);
    gtk_print_settings_set(print, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, printBaseName(title).c_str());
    gtk_print_settings_set(print, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    g_free(folder);
    webkit_print_operation_set_print_settings(operation, print);
    g_object_unref(print);
}

#ifdef LUMRA_AUTOMATION_BUILD
// Test builds: a test cannot click the print dialog, so the dialog is set to print into a PDF file and
// answered as soon as it has found that printer.
void answerPrintDialogWithFile(WebKitPrintOperation* operation, const std::string& path) {
    GtkPrintSettings* print = gtk_print_settings_new();
    gtk_print_settings_set_printer(print, kFilePrinter);
    gtk_print_settings_set(print, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    gtk_print_settings_set(print, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    webkit_print_operation_set_print_settings(operation, print);
    g_object_unref(print);
    g_timeout_add(
        kPrintDialogPollMs,
        [](gpointer) {
            GList* windows = gtk_window_list_toplevels();
            gboolean keepLooking = G_SOURCE_CONTINUE;
            for (GList* it = windows; it; it = it->next) {
                if (!GTK_IS_PRINT_UNIX_DIALOG(it->data)) continue;
                GtkPrinter* printer =
                    gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(it->data));
                if (printer && g_strcmp0(gtk_printer_get_name(printer), kFilePrinter) == 0) {
                    gtk_dialog_response(GTK_DIALOG(it->data), GTK_RESPONSE_OK);
                    keepLooking = G_SOURCE_REMOVE;
                }
            }
            g_list_free(windows);
            return keepLooking;
        },
        nullptr);
}

#endif

}  // namespace

MainWindow::MainWindow(GtkApplication* app, WebKitWebContext* context, BridgeDispatcher& dispatcher,
                       WindowSettings settings)
    : dispatcher_(dispatcher), settings_(std::move(settings)) {
    content_ = webkit_user_content_manager_new();
    installBridge();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                         content_, "is-controlled-by-automation",
                                         settings_.controlledByAutomation, nullptr));
    g_object_ref_sink(view_);
    WebKitSettings* web = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(web, settings_.developerExtras);
    webkit_settings_set_javascript_can_open_windows_automatically(web, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(web, FALSE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(onButtonPress), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view_, "close", G_CALLBACK(onViewClose), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
    g_signal_connect(view_, "print", G_CALLBACK(onPrint), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(onTitleChanged), this);
    buildWindow(app);
    webkit_web_view_load_uri(view_, settings_.startUrl.c_str());
}

MainWindow::~MainWindow() {
    g_cancellable_cancel(pending_);
    g_object_unref(pending_);
    if (noticeTimeout_) g_source_remove(noticeTimeout_);
    if (spinnerTimeout_) g_source_remove(spinnerTimeout_);
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(view_);
    g_object_unref(content_);
}

void MainWindow::installBridge() {
    std::vector<std::string> allowed{settings_.origins.appOrigin + "/*"};
    if (settings_.origins.devOrigin) allowed.push_back(*settings_.origins.devOrigin + "/*");
    std::vector<const char*> allowList;
    for (const auto& a : allowed) allowList.push_back(a.c_str());
    allowList.push_back(nullptr);
    std::string source = kBridgeScript;
    const std::string_view placeholder = "__LUMRA_PAGE_KEY__";
    source.replace(source.find(placeholder), placeholder.size(), settings_.bridgeKey);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList.data(), nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandlerName, nullptr);
    g_signal_connect(content_, kMessageSignal, G_CALLBACK(onScriptMessage), this);
}

void MainWindow::buildWindow(GtkApplication* app) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    attachToApplication(app, window_);
    gtk_window_set_title(window_, settings_.title.c_str());
    gtk_window_set_default_size(window_, kDefaultWidth, kDefaultHeight);
    GdkGeometry limits{};
    limits.min_width = kMinWidth;
    limits.min_height = kMinHeight;
    gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
    // The desktop's own title bar: GTK's header bar draws the window buttons the way the user's theme and
    // button layout say, above the page, never over it.
    header_ = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(header_), settings_.title.c_str());
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header_), TRUE);
    if (settings_.menu) {
        GtkWidget* menuButton = gtk_menu_button_new();
        // A drop-down menu rather than a popover: GTK 3's popovers leave out the shortcuts beside the items.
        gtk_menu_button_set_use_popover(GTK_MENU_BUTTON(menuButton), FALSE);
        gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(menuButton), settings_.menu);
        // Opens leftwards from the button's right edge, inside the window it belongs to.
        gtk_widget_set_halign(GTK_WIDGET(gtk_menu_button_get_popup(GTK_MENU_BUTTON(menuButton))),
                              GTK_ALIGN_END);
        gtk_button_set_image(GTK_BUTTON(menuButton),
                             gtk_image_new_from_icon_name(kMenuIcon, GTK_ICON_SIZE_BUTTON));
        gtk_widget_set_tooltip_text(menuButton, "Menu");
        // A click must not take the keyboard from the page, whose shortcuts work only while it has the focus.
        gtk_widget_set_focus_on_click(menuButton, FALSE);
        gtk_header_bar_pack_end(GTK_HEADER_BAR(header_), menuButton);
    }
    gtk_widget_show_all(header_);
    gtk_window_set_titlebar(window_, header_);

    applyWindowStyle();
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
    loading_ = buildLoadingState();
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), loading_);
    // The notice bar takes its own room below the page rather than covering the page's lower edge.
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(column), overlay, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(column), buildNoticeBar(), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), column);
    setDark(settings_.dark);
    g_signal_connect(window_, "destroy", G_CALLBACK(onWindowDestroy), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDeleteEvent), this);
    for (const char* signal : {"show", "hide"}) {
        g_signal_connect_swapped(window_, signal, G_CALLBACK(+[](gpointer self) {
                                     auto* w = static_cast<MainWindow*>(self);
                                     if (w->shownChanged_) w->shownChanged_();
                                 }),
                                 this);
    }
    gtk_window_maximize(window_);
    // The page loads and runs in a hidden window too; it is drawn once the window shows.
    gtk_widget_show_all(column);
    gtk_widget_hide(noticeBar_);
    if (!settings_.startHidden) gtk_widget_show(GTK_WIDGET(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    g_object_set_data(G_OBJECT(window_), kWindowKey, this);
}

// Shown over the view from the first frame until the page has painted: the view itself stays mapped
// underneath, so the page loads and paints meanwhile.
GtkWidget* MainWindow::buildLoadingState() {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, kLoadingSpacing);
    gtk_style_context_add_class(gtk_widget_get_style_context(box), "lumra-loading");
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, kLoadingSpacing);
    gtk_widget_set_halign(content, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(content, GTK_ALIGN_CENTER);
    gtk_widget_set_vexpand(content, TRUE);
    if (GtkWidget* logo = logoImage(settings_.loadingLogoSvg))
        gtk_box_pack_start(GTK_BOX(content), logo, FALSE, FALSE, 0);
    // Not turning, it is invisible but keeps its room, so nothing moves when it starts.
    spinner_ = gtk_spinner_new();
    gtk_box_pack_start(GTK_BOX(content), spinner_, FALSE, FALSE, 0);
    spinnerTimeout_ = g_timeout_add(
        kSpinnerDelayMs,
        [](gpointer self) {
            auto* w = static_cast<MainWindow*>(self);
            w->spinnerTimeout_ = 0;
            gtk_spinner_start(GTK_SPINNER(w->spinner_));
            return G_SOURCE_REMOVE;
        },
        this);
    gtk_box_pack_start(GTK_BOX(box), content, TRUE, TRUE, 0);
    return box;
}

// Along the bottom edge, below the page, hidden until there is something to say.
GtkWidget* MainWindow::buildNoticeBar() {
    noticeBar_ = gtk_info_bar_new();
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(noticeBar_), TRUE);
    noticeText_ = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(noticeText_), TRUE);
    gtk_label_set_selectable(GTK_LABEL(noticeText_), TRUE);
    gtk_label_set_xalign(GTK_LABEL(noticeText_), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(noticeBar_))), noticeText_);
    g_signal_connect(noticeBar_, "response", G_CALLBACK(+[](GtkInfoBar*, gint, gpointer self) {
                         static_cast<MainWindow*>(self)->hideNotice();
                     }),
                     this);
    return noticeBar_;
}

void MainWindow::showNotice(const std::string& text, bool problem) {
    if (!window_) return;
    if (noticeTimeout_) g_source_remove(std::exchange(noticeTimeout_, 0));
    gtk_label_set_text(GTK_LABEL(noticeText_), text.c_str());
    gtk_info_bar_set_message_type(GTK_INFO_BAR(noticeBar_), problem ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO);
    gtk_widget_show_all(noticeBar_);
    if (!problem) {
        noticeTimeout_ = g_timeout_add_seconds(
            kNoticeSeconds,
            [](gpointer self) {
                auto* w = static_cast<MainWindow*>(self);
                w->noticeTimeout_ = 0;
                w->hideNotice();
                return G_SOURCE_REMOVE;
            },
            this);
    }
}

void MainWindow::hideNotice() {
    if (noticeTimeout_) g_source_remove(std::exchange(noticeTimeout_, 0));
    if (noticeBar_) gtk_widget_hide(noticeBar_);
}

void MainWindow::endLoadingState() {
    if (spinnerTimeout_) g_source_remove(std::exchange(spinnerTimeout_, 0));
    spinner_ = nullptr;
    if (!loading_) return;
    gtk_widget_destroy(std::exchange(loading_, nullptr));
}

void MainWindow::present() {
    if (window_) gtk_window_present(window_);
}

void MainWindow::hide() {
    if (window_) gtk_widget_hide(GTK_WIDGET(window_));
}

bool MainWindow::shown() const {
    return window_ && gtk_widget_get_visible(GTK_WIDGET(window_));
}

void MainWindow::setDark(bool dark) {
    webkit_web_view_set_background_color(view_, dark ? &kDarkPageBackground : &kPageBackground);
    if (!loading_) return;
    GtkStyleContext* style = gtk_widget_get_style_context(loading_);
    if (dark)
        gtk_style_context_add_class(style, kDarkClass);
    else
        gtk_style_context_remove_class(style, kDarkClass);
}

Outcome<Nothing> MainWindow::perform(WindowAction action) {
    using R = Outcome<Nothing>;
    if (!window_) return R::failure("the window is closed");
    switch (action) {
        case WindowAction::Unminimize:
            gtk_window_deiconify(window_);
            return succeeded();
        case WindowAction::Show:
            gtk_widget_show(GTK_WIDGET(window_));
            return succeeded();
        case WindowAction::SetFocus:
            gtk_window_present(window_);
            gtk_widget_grab_focus(GTK_WIDGET(view_));
            return succeeded();
        case WindowAction::ToggleMaximize:
            if (gtk_window_is_maximized(window_))
                gtk_window_unmaximize(window_);
            else
                gtk_window_maximize(window_);
            return succeeded();
        case WindowAction::StartDragging:
            if (!lastPress_) return R::failure("no pointer press to start dragging from");
            gtk_window_begin_move_drag(window_, static_cast<gint>(lastPress_->button), lastPress_->rootX,
                                       lastPress_->rootY, lastPress_->time);
            lastPress_.reset();
            return succeeded();
    }
    return R::failure("unknown window action");
}

bool MainWindow::pageIsApp() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri && isAppUri(uri, settings_.origins);
}

void MainWindow::emitEvent(const std::string& event, const std::string& payloadJson) {
    pendingEvents_.emplace_back(event, payloadJson);
    if (pageReady_) deliverPending();
}

void MainWindow::emitTransientEvent(const std::string& event, const std::string& payloadJson) {
    if (pageReady_) emitEvent(event, payloadJson);
}

void MainWindow::deliverPending() {
    if (!pageIsApp()) return;
    for (const auto& [event, payload] : pendingEvents_) {
        // Both arguments are JSON string literals, which are valid JavaScript string literals.
        const auto script = "window.__lumraBridgeDispatch && window.__lumraBridgeDispatch(" +
                            json(event).dump() + ", " +
                            json(payload).dump(-1, ' ', false, json::error_handler_t::replace) + ");";
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    }
    pendingEvents_.clear();
}

gboolean MainWindow::onScriptMessage(WebKitUserContentManager*, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer self) {
    auto* w = static_cast<MainWindow*>(self);
    const std::string message = jsc_value_is_string(value) ? takeString(jsc_value_to_string(value)) : "";
    auto pending = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
    // Only the app's own pages may reach the backend, whatever frame or page the message came from.
    if (!w->pageIsApp()) {
        pending->send({false, "the bridge is not available to this page"});
        return TRUE;
    }
    w->dispatcher_.handle(message, [pending](CommandReply outcome) { pending->send(outcome); });
    return TRUE;
}

gboolean MainWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* w = static_cast<MainWindow*>(self);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool userGesture =
        webkit_navigation_action_is_user_gesture(action) ||
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    const auto verdict = decideNavigation(uri ? uri : "", userGesture, w->settings_.origins);
    // The app has exactly one window: requests for new ones never open inside the app.
    if (verdict == NavigationVerdict::Allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (verdict == NavigationVerdict::OpenExternally) openExternally(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean MainWindow::onButtonPress(GtkWidget*, GdkEventButton* event, gpointer self) {
    // The mouse's side buttons move between the app's screens (the page's own history), as in a browser;
    // taken here, so that the page does not see them as well.
    if (event->button == kBackButton || event->button == kForwardButton) {
        auto* view = static_cast<MainWindow*>(self)->view_;
        if (event->type == GDK_BUTTON_PRESS) {
            if (event->button == kBackButton)
                webkit_web_view_go_back(view);
            else
                webkit_web_view_go_forward(view);
        }
        return TRUE;
    }
    if (event->type == GDK_BUTTON_PRESS) {
        static_cast<MainWindow*>(self)->lastPress_ = PointerPress{
            event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time};
    }
    return FALSE;
}

void MainWindow::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* w = static_cast<MainWindow*>(self);
    if (event == WEBKIT_LOAD_STARTED) w->pageReady_ = false;
    if (event != WEBKIT_LOAD_FINISHED || !w->pageIsApp()) return;
    w->pageReady_ = true;
    w->deliverPending();
    // The answer may come after the window has gone (the probe waits up to 15 s): the cancellable, cancelled
    // when this object goes, tells the callback not to touch it.
    webkit_web_view_call_async_javascript_function(
        w->view_, kFirstPaintProbe, -1, nullptr, nullptr, nullptr, w->pending_,
        [](GObject* view, GAsyncResult* result, gpointer self) {
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (value) g_object_unref(value);
            const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_clear_error(&error);
            if (cancelled) return;
            auto* w = static_cast<MainWindow*>(self);
            w->endLoadingState();
            if (const auto script = std::exchange(w->settings_.testPageScript, {}); !script.empty()) {
                webkit_web_view_evaluate_javascript(w->view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr);
            }
            if (auto callback = std::exchange(w->firstPaint_, nullptr)) callback();
        },
        w);
}

gboolean MainWindow::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
    // The view shows why; the loading state must not hide it.
    static_cast<MainWindow*>(self)->endLoadingState();
    return FALSE;
}

gboolean MainWindow::onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                   gpointer) {
    // The page is an app, not a document: no browser navigation, new windows or saving from the menu.
    static constexpr WebKitContextMenuAction kBrowserActions[] = {
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
        WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
    };
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* it = items; it; it = it->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
        const auto action = webkit_context_menu_item_get_stock_action(item);
        for (const auto browserAction : kBrowserActions) {
            if (action == browserAction) webkit_context_menu_remove(menu, item);
        }
    }
    g_list_free(items);
    return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: show no menu at all
}

void MainWindow::onViewClose(WebKitWebView*, gpointer self) {
    auto* w = static_cast<MainWindow*>(self);
    if (w->settings_.closeOnPageRequest && w->window_) gtk_widget_destroy(GTK_WIDGET(w->window_));
}

gboolean MainWindow::onPrint(WebKitWebView*, WebKitPrintOperation* operation, gpointer self) {
    auto* w = static_cast<MainWindow*>(self);
    if (!w->window_) return TRUE;
    // Tied to the window, so that a print job ending after it closed reports to no one.
    g_signal_connect_object(
        operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, GtkWindow* window) {
            auto* owner = static_cast<MainWindow*>(g_object_get_data(G_OBJECT(window), kWindowKey));
            if (!owner) return;
            const std::string reason = error && error->message ? error->message : "unknown error";
            owner->showNotice("Couldn’t print: " + reason, true);
        }),
        w->window_, G_CONNECT_DEFAULT);
    proposePrintFile(operation, w->printTitle_);
    w->printTitle_.clear();
#ifdef LUMRA_AUTOMATION_BUILD
    if (!w->settings_.printToFile.empty()) answerPrintDialogWithFile(operation, w->settings_.printToFile);
#endif
    // WebKit's own handler opens GTK's print dialog for the frame that asked to print (the interface prints
    // from an invisible frame); a print operation started from here would print the whole page instead.
    return FALSE;
}

gboolean MainWindow::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<MainWindow*>(self);
    if (!w->closeRequest_ || !w->closeRequest_()) return FALSE;
    w->hide();
    return TRUE;
}

// The page names what it shows ("● Recording 12:34 — Lumra"); the window's title, which the desktop shows
// in its task switcher and panels, says the same.
void MainWindow::onTitleChanged(WebKitWebView* view, GParamSpec*, gpointer self) {
    auto* w = static_cast<MainWindow*>(self);
    if (!w->window_) return;
    const char* title = webkit_web_view_get_title(view);
    const std::string text = title && *title && w->pageIsApp() ? title : w->settings_.title;
    gtk_window_set_title(w->window_, text.c_str());
    gtk_header_bar_set_title(GTK_HEADER_BAR(w->header_), text.c_str());
}

void MainWindow::onWindowDestroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<MainWindow*>(self);
    g_object_set_data(G_OBJECT(w->window_), kWindowKey, nullptr);
    // The window took its children with it.
    if (w->noticeTimeout_) g_source_remove(std::exchange(w->noticeTimeout_, 0));
    if (w->spinnerTimeout_) g_source_remove(std::exchange(w->spinnerTimeout_, 0));
    w->loading_ = w->spinner_ = w->noticeBar_ = w->noticeText_ = w->header_ = nullptr;
    w->window_ = nullptr;
    if (auto callback = std::exchange(w->destroyed_, nullptr)) callback();
}

}  // namespace lumra::desktop::shell
