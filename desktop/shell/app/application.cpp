#include "app/application.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/build_config.h"
#include "app_folders.h"
#include "app_settings.h"
#include "assets/app_scheme.h"
#include "assets/content_policy.h"
#include "assets/embedded_assets.h"
#include "capture_state.h"
#include "net/service_check.h"
#include "recordings_folder.h"
#include "session/app_menu.h"
#include "session/status_icon.h"
#include "uploads/recording_upload.h"
#include "user_folders.h"

namespace lumra::desktop::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFatalPrefix = "error while running Lumra desktop: ";
constexpr std::string_view kIndexPath = "/index.html";
constexpr std::string_view kLoadingLogoPath = "/logos/lumra.svg";
constexpr const char* kDeepLinkEvent = "deep-link://new-url";
constexpr const char* kDownloadSavedEvent = "download://saved";
constexpr const char* kUploadProgressEvent = "upload://progress";
constexpr const char* kDownloadFailedEvent = "download://failed";
constexpr std::string_view kLevelEvent = "capture://level";
constexpr std::string_view kEndedEvent = "capture://ended";
constexpr std::string_view kSettingsChangedEvent = "app_settings://changed";
constexpr const char* kRecordCommand = "start_capture";
constexpr const char* kNotRecording = "Not recording";
constexpr char kProblemNoticeId[] = "problem";
constexpr std::string_view kInstallBinDir = "bin";
// The backend's background work starts at the first paint, or after this long when nothing paints (a start
// with --hidden, a test window that comes later).
constexpr guint kBackgroundWorkDelaySeconds = 5;
constexpr std::array<const char*, 2> kInspectorVariables{"WEBKIT_INSPECTOR_SERVER",
                                                         "WEBKIT_INSPECTOR_HTTP_SERVER"};

fs::path executablePath() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

// The app's files live in <root>/bin and <root>/lib/lumra; elsewhere (a build tree) nothing is installed.
fs::path installRootOf(const fs::path& executable) {
    const auto dir = executable.parent_path();
    return dir.filename() == kInstallBinDir ? dir.parent_path() : fs::path();
}

// The folder the window keeps its web data (or cache) in, after bringing in the one an older version kept
// under `legacyBase`; that older folder stays in use when it cannot be moved.
std::string windowFolder(const std::string& legacyBase, const std::string& folder) {
    const std::string legacy = legacyBase + "/" + kLegacyFolderName;
    const auto move = moveFolder(legacy, folder);
    if (!move.ok()) {
        std::cerr << "lumra-desktop: " << move.error() << "; using " << legacy << " for now\n";
        return legacy;
    }
    for (const auto& kept : move.value().leftBehind)
        std::cerr << "lumra-desktop: kept " << kept << ": " << folder << " has its own copy\n";
    return folder;
}

UpdaterSettings updaterSettings() {
    UpdaterSettings s;
    s.endpoint = config::kUpdaterEndpoint;
    s.publicKey = config::kUpdaterPublicKey;
    s.currentVersion = config::kVersion;
    s.platform = currentUpdatePlatform();
    s.installRoot = installRootOf(executablePath());
    s.userAgent = std::string(config::kProductName) + "/" + std::string(config::kVersion);
    return s;
}

// Runs `work` on a worker thread and `done` with its result back on the main thread.
template <class T>
void runInBackground(std::function<T()> work, std::function<void(T)> done) {
    struct Job {
        std::function<T()> work;
        std::function<void(T)> done;
        std::optional<T> result;
    };
    auto* job = new Job{std::move(work), std::move(done), std::nullopt};
    GTask* task = g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer data) {
            auto* finished = static_cast<Job*>(data);
            finished->done(std::move(*finished->result));
            delete finished;
        },
        job);
    g_task_set_task_data(task, job, nullptr);
    g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
        auto* running = static_cast<Job*>(data);
        running->result.emplace(running->work());
        g_task_return_boolean(t, TRUE);
    });
    g_object_unref(task);
}

// Whether a Lumra already owns the app's name on the session bus (then this launch only hands its request
// on).
bool instanceRunning() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", std::string(config::kAppId).c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
}

[[noreturn]] void fatal(const std::string& reason) {
    std::cerr << kFatalPrefix << reason << std::endl;
    std::exit(EXIT_FAILURE);
}

// 32 random bytes as hex: the bridge's page key, new at every start.
std::string randomKey() {
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::array<unsigned char, 32> bytes{};
    if (!random.read(reinterpret_cast<char*>(bytes.data()), bytes.size()))
        fatal("cannot read random bytes for the bridge");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (const unsigned char b : bytes) {
        key += kHex[b >> 4];
        key += kHex[b & 15];
    }
    return key;
}

// Runs `task` on the main thread, after what is already waiting there at the same priority.
void postToMainThread(CommandWorker::Task task) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
            (*static_cast<CommandWorker::Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        new CommandWorker::Task(std::move(task)),
        [](gpointer data) { delete static_cast<CommandWorker::Task*>(data); });
}

}  // namespace

Application::Application() : assets_(embeddedAssets()), updater_(updaterSettings()) {
    launchedAt_ = g_get_real_time();
}

Application::~Application() {
    if (backgroundWorkTimer_) g_source_remove(backgroundWorkTimer_);
    downloads_.reset();
    window_.reset();
    dispatcher_.reset();
    worker_.reset();
    // The backend's threads are gone with it; only then the objects they report to.
    commands_.reset();
    backendNotices_.reset();
    events_.reset();
    presence_.reset();
    notifier_.reset();
    theme_.reset();
    g_clear_object(&menu_);
    if (context_) g_object_unref(context_);
    if (app_) g_object_unref(app_);
}

int Application::run(int argc, char** argv) {
    if (!assets_.contains(kIndexPath)) fatal("the embedded interface has no " + std::string(kIndexPath));
    g_set_application_name(std::string(config::kProductName).c_str());
    app_ = gtk_application_new(std::string(config::kAppId).c_str(), G_APPLICATION_HANDLES_OPEN);
#ifdef LUMRA_AUTOMATION_BUILD
    addCommandLineOptions(G_APPLICATION(app_), true);
#else
    addCommandLineOptions(G_APPLICATION(app_), false);
#endif
    g_signal_connect(app_, "handle-local-options", G_CALLBACK(onLocalOptions), this);
    g_signal_connect(app_, "startup", G_CALLBACK(onStartup), this);
    g_signal_connect(app_, "activate", G_CALLBACK(onActivate), this);
    g_signal_connect(app_, "open", G_CALLBACK(onOpen), this);
    g_signal_connect(app_, "shutdown", G_CALLBACK(onShutdown), this);
    return g_application_run(G_APPLICATION(app_), argc, argv);
}

// Runs before anything is shown: --version answers at once, a request for a running Lumra is handed on
// without a display, and only the first instance opens one.
gint Application::onLocalOptions(GApplication* app, GVariantDict* options, gpointer self) {
    auto* a = static_cast<Application*>(self);
    a->options_ = readLaunchRequest(options);
    const auto& request = a->options_;
    if (request.version) {
        std::cout << versionText() << std::endl;
        return EXIT_SUCCESS;
    }
    if (request.record && request.stop) {
        std::cerr << "lumra-desktop: --record and --stop cannot be given together" << std::endl;
        return EXIT_FAILURE;
    }
    const bool running = instanceRunning();
    if (request.stop && !running) {
        std::cerr << "lumra-desktop: Lumra is not running, so nothing is recording" << std::endl;
        return EXIT_SUCCESS;
    }
    // The window's class and instance names are the app id, so that desktops match the window to
    // com.lumra.desktop.desktop (its StartupWMClass), whichever of the two they compare.
    const std::string appId(config::kAppId);
    g_set_prgname(appId.c_str());
    if (!running) {
        if (!gtk_init_check(nullptr, nullptr)) {
            std::cerr << kFatalPrefix << "cannot open the display" << std::endl;
            return EXIT_FAILURE;
        }
        // After the set-up, which puts back its own default (the name with a capital first letter).
        gdk_set_program_class(appId.c_str());
    }
    GError* error = nullptr;
    if (!g_application_register(app, nullptr, &error)) {
        std::cerr << kFatalPrefix << (error ? error->message : "cannot register") << std::endl;
        g_clear_error(&error);
        return EXIT_FAILURE;
    }
    const char* action = request.record ? "record" : request.stop ? "stop" : nullptr;
    if (g_application_get_is_remote(app)) {
        if (!action && !request.hidden) return -1;  // the running Lumra shows its window or opens the links
        if (action) {
            g_action_group_activate_action(G_ACTION_GROUP(app), action, nullptr);
            // The request must have left before this process does.
            if (GDBusConnection* bus = g_application_get_dbus_connection(app))
                g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        }
        return EXIT_SUCCESS;
    }
    a->startHidden_ = request.hidden;
    a->background_ = request.hidden;
    if (action) g_action_group_activate_action(G_ACTION_GROUP(app), action, nullptr);
    return -1;
}

#ifdef LUMRA_AUTOMATION_BUILD
void Application::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(config::kPackageName).c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateView), self);
}

WebKitWebView* Application::onAutomationCreateView(WebKitAutomationSession*, gpointer self) {
    auto* a = static_cast<Application*>(self);
    const bool first = !a->window_;
    WebKitWebView* view = a->ensureWindow(true).view();
    // The window now keeps the application running.
    if (first) g_application_release(G_APPLICATION(a->app_));
    return view;
}
#endif

void Application::onStartup(GApplication*, gpointer self) {
    auto* a = static_cast<Application*>(self);
    // Either variable opens a web inspector on a network port in any WebKit app; only tests may use one.
    if (!a->options_.automation) {
        for (const char* name : kInspectorVariables) g_unsetenv(name);
    }
    const std::string appId(config::kAppId);
    a->notifier_ = std::make_unique<DesktopNotifier>(
        G_APPLICATION(a->app_), appId,
        [a](const std::string& id, const std::string& action) { a->onNoticeAction(id, action); });
    a->backendNotices_ = std::make_unique<BackendNotices>(postToMainThread, *a->notifier_);
    a->events_ = std::make_unique<EventRelay>(
        postToMainThread,
        [a](const std::string& event, const std::string& payload) { a->onBackendEvent(event, payload); });
    CommandSurfaceOptions options;
    options.executableDir = executablePath().parent_path().string();
    options.desktopProgram = executablePath().string();
    options.clipboard = &a->clipboard_;
    options.events = a->events_.get();
    options.notifications = a->backendNotices_.get();
    options.deferBackgroundWork = true;
    a->commands_ = std::make_unique<CommandSurface>(options);
    a->backgroundWorkTimer_ = g_timeout_add_seconds(
        kBackgroundWorkDelaySeconds,
        [](gpointer self) {
            auto* app = static_cast<Application*>(self);
            app->backgroundWorkTimer_ = 0;
            app->startBackgroundWork();
            return G_SOURCE_REMOVE;
        },
        a);
    a->worker_ = std::make_unique<CommandWorker>(postToMainThread);
    a->bridgeKey_ = randomKey();
#ifdef LUMRA_AUTOMATION_BUILD
    // Test builds only: a known key lets the window tests send messages the injected script never would.
    const std::string_view fixedKey =
        g_getenv("LUMRA_TEST_BRIDGE_KEY") ? g_getenv("LUMRA_TEST_BRIDGE_KEY") : "";
    if (!fixedKey.empty() && fixedKey.find_first_not_of("0123456789abcdef") == std::string_view::npos)
        a->bridgeKey_ = fixedKey;
#endif
    a->dispatcher_ = std::make_unique<BridgeDispatcher>(
        [a](const std::string& name, DecodedJson args, ReplyFn done) {
            auto shared = std::make_shared<DecodedJson>(std::move(args));
            a->worker_->submit(
                [commands = a->commands_.get(), name, shared](Responder respond) {
                    commands->invoke(name, std::move(*shared), std::move(respond));
                },
                std::move(done));
        },
        *a, a->bridgeKey_);
    a->presence_ = std::make_unique<RecordingPresence>(
        a->app_, *a->notifier_,
        std::make_unique<StatusIcon>(a->app_, appId, appId, std::string(config::kProductName)));
    a->theme_ = std::make_unique<WindowTheme>([a](bool dark) {
        if (a->window_) a->window_->setDark(dark);
    });
    // The theme setting, before the window is built.
    a->applyAppSettings(a->commands_->appSettings());
    a->menu_ = buildAppMenu();
    a->addActions();
    // Last: with automation, the WebDriver session may ask for its window while the context is being set up.
    a->createWebContext();
}

void Application::addActions() {
    const auto activate = [](GSimpleAction* action, GVariant*, gpointer self) {
        static_cast<Application*>(self)->onAction(g_action_get_name(G_ACTION(action)));
    };
    const GActionEntry entries[] = {
        {"open", activate, nullptr, nullptr, nullptr, {}},
        {"record", activate, nullptr, nullptr, nullptr, {}},
        {"stop", activate, nullptr, nullptr, nullptr, {}},
        {"pause", activate, nullptr, nullptr, nullptr, {}},
        {"resume", activate, nullptr, nullptr, nullptr, {}},
        {"quit", activate, nullptr, nullptr, nullptr, {}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(app_), entries, G_N_ELEMENTS(entries), this);
    // The app's one shortcut of its own; the page's (Ctrl+R, Ctrl+Shift+P, …) must reach the page, so the
    // menus only show them.
    const char* const quit[] = {"<Control>q", nullptr};
    gtk_application_set_accels_for_action(app_, "app.quit", quit);
    recordingChanged();
}

void Application::onAction(std::string_view name) {
    // The backend's command for each recording action; without sources, start_capture records with the
    // sources the recorder last chose.
    static constexpr std::pair<std::string_view, const char*> kCommands[] = {{"record", kRecordCommand},
                                                                             {"stop", "stop_capture"},
                                                                             {"pause", "pause_capture"},
                                                                             {"resume", "resume_capture"}};
    if (name == "open") return showWindow();
    if (name == "quit") return requestQuit();
    for (const auto& [action, command] : kCommands) {
        if (name == action) runRecordingCommand(command, nullptr);
    }
}

void Application::runCommand(const std::string& name, nlohmann::json args, ReplyFn done) {
    auto decoded = std::make_shared<DecodedJson>();
    decoded->value = std::move(args);
    worker_->submit(
        [commands = commands_.get(), name, decoded](Responder respond) {
            commands->invoke(name, std::move(*decoded), std::move(respond));
        },
        std::move(done));
}

// A recording command from the menus, the status icon, a notification or the command line: the page hears of
// the change through the capture events; a refusal is told where the user looks.
void Application::runRecordingCommand(const std::string& name, nlohmann::json args) {
    runCommand(name, std::move(args), [this](CommandReply reply) {
        if (reply.ok || reply.payload == kNotRecording) return;
        reportProblem("Couldn’t do that: " + reply.payload);
    });
}

void Application::reportProblem(const std::string& sentence) {
    std::cerr << "lumra-desktop: " << sentence << std::endl;
    if (window_ && window_->shown()) {
        window_->showNotice(sentence, true);
        return;
    }
    DesktopNotice notice;
    notice.title = "Lumra";
    notice.body = sentence;
    notice.buttons = {{"open", "Open"}};
    notifier_->show(kProblemNoticeId, notice);
}

void Application::onBackendEvent(const std::string& event, const std::string& payloadJson) {
    const bool wasActive = recording_.active();
    if (recording_.onEvent(event, payloadJson)) {
        recordingChanged();
        if (wasActive && !recording_.active() && !(window_ && window_->shown())) {
            const auto ended = nlohmann::json::parse(payloadJson, nullptr, false);
            const auto text = [&](const char* key) {
                const auto it = ended.find(key);
                return it != ended.end() && it->is_string() ? it->get<std::string>() : std::string();
            };
            presence_->announceEnd(text("how"), text("message"));
        }
    }
    if (event == kSettingsChangedEvent) applyAppSettings(nlohmann::json::parse(payloadJson, nullptr, false));
    if (!window_) return;
    if (event == kLevelEvent)
        window_->emitTransientEvent(event, payloadJson);
    else
        window_->emitEvent(event, payloadJson);
}

void Application::applyAppSettings(const nlohmann::json& settings) {
    if (!settings.is_object()) return;
    const auto theme = settings.find("theme");
    if (theme != settings.end() && theme->is_string())
        theme_->setThemeSetting(themeSettingNamed(theme->get<std::string>()));
}

void Application::recordingChanged() {
    const auto phase = recording_.phase();
    const auto enable = [this](const char* name, bool enabled) {
        g_simple_action_set_enabled(G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(app_), name)),
                                    enabled);
    };
    enable("record", phase == RecordingPhase::Idle);
    enable("stop", phase == RecordingPhase::Recording || phase == RecordingPhase::Paused);
    enable("pause", phase == RecordingPhase::Recording);
    enable("resume", phase == RecordingPhase::Paused);
    if (presence_) presence_->update(phase, window_ && window_->shown() ? window_->window() : nullptr);
}

void Application::onNoticeAction(const std::string& id, const std::string& action) {
    if (id == kRecordingNoticeId || id == kProblemNoticeId) {
        if (action.empty() || action == "open")
            showWindow();
        else if (action == "pause" || action == "resume" || action == "stop")
            g_action_group_activate_action(G_ACTION_GROUP(app_), action.c_str(), nullptr);
        return;
    }
    // Clicking a notification's body opens the window; a button of the backend's goes back to it, from the
    // worker, since it may start a recording.
    if (action.empty()) {
        showWindow();
        return;
    }
    const std::string_view prefix = kBackendNoticePrefix;
    if (!id.starts_with(prefix)) return;
    worker_->submit(
        [commands = commands_.get(), notice = id.substr(prefix.size()), action](Responder respond) {
            commands->notificationAction(notice, action);
            respond({true, "null"});
        },
        [](CommandReply) {});
}

void Application::showWindow() {
    if (!options_.automation) ensureWindow(false);
    if (window_) window_->present();
}

// Closing the window never ends a recording: the window hides and the recording goes on in the background,
// and so does Lumra from then on (it notices the next call). Without a recording, and unless Lumra runs in
// the background already, closing the window quits as it always did.
bool Application::keepWindowOnClose() {
    if (recording_.active()) background_ = true;
    return background_;
}

void Application::requestQuit() {
    if (quitting_) return;
    if (!recording_.active()) {
        g_application_quit(G_APPLICATION(app_));
        return;
    }
    askBeforeQuitting();
}

void Application::askBeforeQuitting() {
    if (quitDialog_) {
        gtk_window_present(GTK_WINDOW(quitDialog_));
        return;
    }
    showWindow();
    GtkWindow* parent = window_ ? window_->window() : nullptr;
    quitDialog_ = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "Stop and save the recording?");
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(quitDialog_), "%s",
        "Lumra is recording. Quitting stops the recording and keeps what "
        "was recorded so far.");
    gtk_dialog_add_buttons(GTK_DIALOG(quitDialog_), "_Keep Recording", GTK_RESPONSE_CANCEL, "_Stop and Quit",
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(quitDialog_), GTK_RESPONSE_CANCEL);
    g_signal_connect(quitDialog_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         static_cast<Application*>(self)->quitDialog_ = nullptr;
                     }),
                     this);
    g_signal_connect(quitDialog_, "response",
                     G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer self) {
                         gtk_widget_destroy(GTK_WIDGET(dialog));
                         if (response == GTK_RESPONSE_ACCEPT) static_cast<Application*>(self)->stopThenQuit();
                     }),
                     this);
    gtk_widget_show(quitDialog_);
}

// Quits once the capture tool has written the files. Should it fail to, the user reads why before Lumra goes
// (what the tool kept is recovered at the next start).
void Application::stopThenQuit() {
    quitting_ = true;
    if (window_) window_->showNotice("Saving the recording…", false);
    runCommand("stop_capture", nullptr, [this](CommandReply reply) {
        if (reply.ok || reply.payload == kNotRecording) {
            g_application_quit(G_APPLICATION(app_));
            return;
        }
        GtkWidget* dialog =
            gtk_message_dialog_new(window_ ? window_->window() : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                   GTK_BUTTONS_CLOSE, "The recording could not be saved");
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", reply.payload.c_str());
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer app) {
                             gtk_widget_destroy(GTK_WIDGET(d));
                             g_application_quit(G_APPLICATION(app));
                         }),
                         app_);
        gtk_widget_show(dialog);
    });
}

void Application::createWebContext() {
    // Without explicit folders the interface's local storage would not outlive the process.
    const auto dataDir = windowFolder(dataHome(), webDataFolder());
    const auto cacheDir = windowFolder(cacheHome(), appCacheFolder());
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // One page that is never navigated away from: no back-forward or page cache is needed.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The policy follows the service address each time it is sent, so a page reloaded after the address was
    // changed in the settings may reach the new one.
    const auto policy = [this] {
        ContentPolicySources sources;
        sources.serviceUrl = currentServiceAddress().url;
        sources.blobStorageUrl = config::kBlobApiUrl;
        sources.analyticsUrl = config::kAnalyticsUrl;
        sources.developmentOrigin = config::kDevServerOrigin;
        return contentSecurityPolicy(sources);
    };
    registerAppScheme(context_, assets_, {policy, [] { return recordingFolder(); }});
    downloads_ =
        std::make_unique<DownloadManager>(context_, [this](const DownloadReport& r) { reportDownload(r); });
#ifdef LUMRA_AUTOMATION_BUILD
    if (options_.automation) {
        g_signal_connect(context_, "automation-started", G_CALLBACK(onAutomationStarted), this);
        webkit_web_context_set_automation_allowed(context_, TRUE);
        // Nothing shows until the WebDriver session asks for its window; stay alive till then.
        g_application_hold(G_APPLICATION(app_));
    }
#endif
}

MainWindow& Application::ensureWindow(bool forAutomation) {
    if (window_) return *window_;
    WindowSettings settings;
    settings.title = config::kProductName;
    settings.origins.appOrigin = kAppOrigin;
    settings.bridgeKey = bridgeKey_;
    if (const auto* logo = assets_.find(kLoadingLogoPath)) {
        // A damaged logo only leaves the loading state without it.
        if (auto svg = AssetStore::decompress(*logo); svg.ok())
            settings.loadingLogoSvg = std::move(svg).value();
    }
    if (!config::kDevServerOrigin.empty()) settings.origins.devOrigin = std::string(config::kDevServerOrigin);
    settings.startUrl =
        settings.origins.devOrigin ? *settings.origins.devOrigin + "/" : std::string(kAppStartUrl);
#ifndef LUMRA_AUTOMATION_BUILD
    settings.developerExtras = settings.origins.devOrigin.has_value();
#else
    settings.developerExtras = true;
    // Test builds only: the print dialog prints into this PDF file by itself, and a script of the test's runs
    // in the page (WebKit does not print pages that a WebDriver session controls).
    if (const char* pdf = g_getenv("LUMRA_TEST_PRINT_TO_PDF")) settings.printToFile = pdf;
    if (const char* script = g_getenv("LUMRA_TEST_PAGE_SCRIPT")) {
        gchar* text = nullptr;
        if (g_file_get_contents(script, &text, nullptr, nullptr)) settings.testPageScript = text;
        g_free(text);
    }
#endif
    settings.controlledByAutomation = forAutomation;
    settings.closeOnPageRequest = forAutomation;
    settings.startHidden = std::exchange(startHidden_, false);
    settings.menu = menu_;
    settings.dark = theme_ && theme_->dark();
    window_ = std::make_unique<MainWindow>(app_, context_, *dispatcher_, settings);
    window_->onCloseRequest([this] { return keepWindowOnClose(); });
    window_->onShownChanged([this] { recordingChanged(); });
    window_->onDestroyed([this] {
        g_idle_add(
            [](gpointer self) {
                static_cast<Application*>(self)->window_.reset();
                return G_SOURCE_REMOVE;
            },
            this);
    });
    window_->onFirstPaint([this] {
        if (options_.reportFirstPaint) {
            std::printf("first-paint-us %lld (since launch %lld)\n",
                        static_cast<long long>(g_get_real_time()),
                        static_cast<long long>(g_get_real_time() - launchedAt_));
            std::fflush(stdout);
        }
        startBackgroundWork();
    });
    for (const auto& payload : undeliveredLinks_) window_->emitEvent(kDeepLinkEvent, payload);
    undeliveredLinks_.clear();
    return *window_;
}

// Rebuilding recordings a crash cut short and watching for calls take processor time the first paint needs:
// they start once the interface shows.
void Application::startBackgroundWork() {
    if (backgroundWorkTimer_) g_source_remove(std::exchange(backgroundWorkTimer_, 0));
    if (commands_) commands_->startBackgroundWork();
}

void Application::onActivate(GApplication*, gpointer self) {
    auto* a = static_cast<Application*>(self);
    a->deepLinks_.markStarted();
    // A start with --hidden builds the window (its page runs: uploads go on) without showing it.
    if (a->startHidden_) {
        if (!a->options_.automation) a->ensureWindow(false);
        return;
    }
    a->showWindow();
}

void Application::onOpen(GApplication*, GFile** files, gint count, const gchar*, gpointer self) {
    auto* a = static_cast<Application*>(self);
    std::vector<std::string> uris;
    for (gint i = 0; i < count; ++i) {
        gchar* uri = g_file_get_uri(files[i]);
        if (uri) uris.emplace_back(uri);
        g_free(uri);
    }
    const auto links = a->deepLinks_.accept(uris);
    if (!a->options_.automation) a->ensureWindow(false);
    if (a->window_) a->window_->present();
    a->emitDeepLinks(links);
}

void Application::onShutdown(GApplication*, gpointer self) {
    auto* a = static_cast<Application*>(self);
    a->window_.reset();
    a->presence_.reset();
}

void Application::emitDeepLinks(const std::vector<std::string>& links) {
    if (links.empty()) return;
    const auto payload = nlohmann::json(links).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (window_)
        window_->emitEvent(kDeepLinkEvent, payload);
    else
        undeliveredLinks_.push_back(payload);
}

// The page hears of it (it may be waiting for the file), and the user reads it in the window's notice bar.
void Application::reportDownload(const DownloadReport& report) {
    nlohmann::json payload{{"name", report.name}};
    if (report.saved)
        payload["path"] = report.path.string();
    else
        payload["error"] = report.error;
    if (!window_) {
        std::cerr << "lumra-desktop: " << report.message << "\n";
        return;
    }
    window_->showNotice(report.message, !report.saved);
    window_->emitEvent(report.saved ? kDownloadSavedEvent : kDownloadFailedEvent,
                       payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Outcome<Nothing> Application::windowAction(WindowAction action) {
    if (!window_) return Outcome<Nothing>::failure("the window is not open");
    return window_->perform(action);
}

std::vector<std::string> Application::launchUrls() {
    return deepLinks_.launchUrls();
}

void Application::checkForUpdate(ReplyFn done) {
    // A package install is updated with the rest of the system: nothing to look up.
    if (updater_.updatesFromPackageManager())
        return done({true, packageManagerJson(updater_.settings().currentVersion)});
    using Checked = Outcome<std::optional<AvailableUpdate>>;
    runInBackground<Checked>([updater = updater_] { return updater.check(); },
                             [this, done = std::move(done)](Checked outcome) {
                                 if (!outcome.ok()) return done({false, outcome.error()});
                                 foundUpdate_ = outcome.value();
                                 done({true, foundUpdate_ ? availableUpdateJson(*foundUpdate_) : "null"});
                             });
}

void Application::downloadAndInstallUpdate(ReplyFn done) {
    if (installing_) return done({false, "an update is already being installed"});
    installing_ = true;
    runInBackground<CommandReply>(
        [updater = updater_, known = foundUpdate_]() -> CommandReply {
            if (updater.updatesFromPackageManager()) return {false, std::string(kUpdatesFromPackageManager)};
            auto update = known;
            if (!update) {
                auto checked = updater.check();
                if (!checked.ok()) return {false, checked.error()};
                if (!checked.value()) return {false, "no update is available"};
                update = checked.value();
            }
            const auto installed = updater.downloadAndInstall(*update);
            if (!installed.ok()) return {false, installed.error()};
            return {true, "null"};
        },
        [this, done = std::move(done)](CommandReply reply) {
            installing_ = false;
            done(std::move(reply));
        });
}

ServiceAddress Application::currentServiceAddress() const {
    return chooseServiceAddress(g_getenv(kServiceUrlVariable), commands_->appSettings(), config::kServiceUrl);
}

std::string Application::serviceAddress() {
    return serviceAddressJson(currentServiceAddress());
}

void Application::checkService(std::string url, ReplyFn done) {
    if (const auto problem = appSettingsProblem({{kServiceUrlKey, url}}))
        return done({false, "invalid args `url` for command `plugin:service|check`: " + *problem});
    runInBackground<ServiceCheck>([url = std::move(url)] { return shell::checkService(url); },
                                  [done = std::move(done)](ServiceCheck check) {
                                      done({true, serviceCheckJson(check)});
                                  });
}

void Application::suggestPrintTitle(std::string title) {
    if (window_) window_->suggestPrintTitle(std::move(title));
}

// Each file on a thread of its own, so neither the window nor the backend's commands (a new recording may
// start meanwhile) wait for the network.
void Application::uploadRecording(RecordingUploadArgs args, ReplyFn done) {
    runInBackground<CommandReply>(
        [this, args = std::move(args)]() -> CommandReply {
            auto stored = uploadRecordingFile(
                args, recordingFolder(), [this, path = args.path](std::uint64_t sent, std::uint64_t total) {
                    const std::string payload =
                        nlohmann::json{{"path", path}, {"sent", sent}, {"total", total}}.dump(
                            -1, ' ', false, nlohmann::json::error_handler_t::replace);
                    postToMainThread([this, payload] {
                        if (window_) window_->emitEvent(kUploadProgressEvent, payload);
                    });
                });
            if (!stored.ok()) return {false, stored.error()};
            return {true, std::move(stored.value())};
        },
        std::move(done));
}

}  // namespace lumra::desktop::shell
