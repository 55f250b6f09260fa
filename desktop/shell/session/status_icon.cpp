/*
 * Builds an app indicator whose menu of plain GTK items runs the application's actions, then
 * switches the visible items, icon and status per recording phase. The constructor creates every
 * item once and calls showPhase(Idle), so only Start shows before any phase arrives. After that,
 * showPhase toggles visibility instead of rebuilding the menu. The menu's sunk reference is held
 * until the destructor.
 */
#include "session/status_icon.h"

#include <libayatana-appindicator/app-indicator.h>

namespace lumra::desktop::shell {
namespace {

constexpr const char* kRecordingIcon = "media-record";
constexpr const char* kPausedIcon = "media-playback-pause";

// An item that runs the application's action; `accel`, when given, is shown beside it.
GtkWidget* addItem(GtkWidget* menu, const char* label, const char* action, const char* accel) {
    // A mnemonic menu item gets a GtkAccelLabel as its child, which is what the accelerator code
    // below casts to.
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
    gtk_actionable_set_action_name(GTK_ACTIONABLE(item), action);
    if (accel) {
        guint key = 0;
        GdkModifierType mods{};
        // The accelerator is only displayed beside the label; it binds no key. If parsing fails,
        // key is 0 and the label shows no accelerator.
        gtk_accelerator_parse(accel, &key, &mods);
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, mods);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show(item);
    return item;
}

void addSeparator(GtkWidget* menu) {
    GtkWidget* separator = gtk_separator_menu_item_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), separator);
    gtk_widget_show(separator);
}

}  // namespace

StatusIcon::StatusIcon(GtkApplication* app, const std::string& id, const std::string& iconName,
                       const std::string& title)
    : iconName_(iconName), title_(title) {
    indicator_ = app_indicator_new(id.c_str(), iconName.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(indicator_, title.c_str());
    // The attention icon appears only while the status is ATTENTION, which showPhase sets for
    // Recording and Stopping.
    app_indicator_set_attention_icon_full(indicator_, kRecordingIcon, "Recording");
    menu_ = gtk_menu_new();
    // This sinks the floating reference so the object holds its own, which the destructor drops
    // after destroying the menu.
    g_object_ref_sink(menu_);
    addItem(menu_, "_Open Lumra", "app.open", nullptr);
    addSeparator(menu_);
    // Start and Stop share Ctrl+R, and Pause and Resume share Ctrl+Shift+P. showPhase never shows
    // both items of a pair at once, so each shortcut is listed once.
    record_ = addItem(menu_, "Start _Recording", "app.record", "<Control>r");
    stop_ = addItem(menu_, "Stop _Recording", "app.stop", "<Control>r");
    pause_ = addItem(menu_, "_Pause Recording", "app.pause", "<Control><Shift>p");
    resume_ = addItem(menu_, "Resume _Recording", "app.resume", "<Control><Shift>p");
    addSeparator(menu_);
    addItem(menu_, "_Quit", "app.quit", "<Control>q");
    showPhase(RecordingPhase::Idle);
    // The menu belongs to no window, so it finds the application's actions only through this.
    gtk_widget_insert_action_group(menu_, "app", G_ACTION_GROUP(app));
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

StatusIcon::~StatusIcon() {
    // Setting PASSIVE first takes the item off the panel before the indicator is released.
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
}

void StatusIcon::showPhase(RecordingPhase phase) {
    const bool paused = phase == RecordingPhase::Paused;
    gtk_widget_set_visible(record_, phase == RecordingPhase::Idle);
    gtk_widget_set_visible(stop_, phase == RecordingPhase::Recording || paused);
    gtk_widget_set_visible(pause_, phase == RecordingPhase::Recording);
    gtk_widget_set_visible(resume_, paused);
    // Paused swaps in the pause icon and its title. Every other phase restores the app's own icon
    // and title.
    app_indicator_set_icon_full(indicator_, paused ? kPausedIcon : iconName_.c_str(),
                                paused ? "Recording paused" : title_.c_str());
    // Stopping hides all four recording items but keeps the attention status, because the files
    // are still being written.
    const bool recording = phase == RecordingPhase::Recording || phase == RecordingPhase::Stopping;
    app_indicator_set_status(indicator_,
                             recording ? APP_INDICATOR_STATUS_ATTENTION : APP_INDICATOR_STATUS_ACTIVE);
}

}  // namespace lumra::desktop::shell
