#include "session/status_icon.h"

#include <libayatana-appindicator/app-indicator.h>

#include "session/app_menu.h"

namespace lumra::desktop::shell {
namespace {

constexpr const char* kRecordingIcon = "media-record";
constexpr const char* kPausedIcon = "media-playback-pause";

}  // namespace

StatusIcon::StatusIcon(GtkApplication* app, const std::string& id, const std::string& iconName,
                       const std::string& title)
    : iconName_(iconName), title_(title) {
    indicator_ = app_indicator_new(id.c_str(), iconName.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(indicator_, title.c_str());
    app_indicator_set_attention_icon_full(indicator_, kRecordingIcon, "Recording");
    GMenuModel* model = buildAppMenu(MenuPlace::StatusIcon);
    menu_ = gtk_menu_new_from_model(model);
    g_object_unref(model);
    g_object_ref_sink(menu_);
    // The menu belongs to no window, so it finds the application's actions only through this.
    gtk_widget_insert_action_group(menu_, "app", G_ACTION_GROUP(app));
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

StatusIcon::~StatusIcon() {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
}

void StatusIcon::showPhase(RecordingPhase phase) {
    const bool paused = phase == RecordingPhase::Paused;
    app_indicator_set_icon_full(indicator_, paused ? kPausedIcon : iconName_.c_str(),
                                paused ? "Recording paused" : title_.c_str());
    const bool recording = phase == RecordingPhase::Recording || phase == RecordingPhase::Stopping;
    app_indicator_set_status(indicator_,
                             recording ? APP_INDICATOR_STATUS_ATTENTION : APP_INDICATOR_STATUS_ACTIVE);
}

}  // namespace lumra::desktop::shell
