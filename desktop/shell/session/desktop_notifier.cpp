/*
 * Sends desktop notifications through the GApplication and routes their clicks back to one
 * handler. The constructor registers a "notice" action that takes an "(ss)" pair. show makes the
 * body and every button of a notification activate app.notice with the notification's id and an
 * action string; the body's action string is empty. onActivate unpacks that pair and calls the
 * stored handler. The destructor removes the action and disconnects this object before dropping
 * its reference, so later activations never call into a destroyed notifier.
 */
#include "session/desktop_notifier.h"

namespace lumra::desktop::shell {
namespace {

constexpr const char* kActionName = "notice";
constexpr const char* kDetailedPrefix = "app.notice";

}  // namespace

DesktopNotifier::DesktopNotifier(GApplication* app, std::string iconName, ActionFn onAction)
    : app_(app), iconName_(std::move(iconName)), onAction_(std::move(onAction)) {
    // The "(ss)" parameter type has to match the targets that show attaches, which are also built
    // with "(ss)".
    action_ = g_simple_action_new(kActionName, G_VARIANT_TYPE("(ss)"));
    g_signal_connect(action_, "activate", G_CALLBACK(onActivate), this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action_));
}

DesktopNotifier::~DesktopNotifier() {
    g_action_map_remove_action(G_ACTION_MAP(app_), kActionName);
    g_signal_handlers_disconnect_by_data(action_, this);
    g_object_unref(action_);
}

void DesktopNotifier::show(const std::string& id, const DesktopNotice& notice) {
    GNotification* n = g_notification_new(notice.title.c_str());
    if (!notice.body.empty()) g_notification_set_body(n, notice.body.c_str());
    GIcon* icon = g_themed_icon_new(iconName_.c_str());
    g_notification_set_icon(n, icon);
    g_object_unref(icon);
    // The "app." prefix names the GApplication's own action map, where the constructor added
    // "notice". A click on the body sends (id, "").
    g_notification_set_default_action_and_target(n, kDetailedPrefix, "(ss)", id.c_str(), "");
    for (const auto& button : notice.buttons) {
        g_notification_add_button_with_target(n, button.label.c_str(), kDetailedPrefix, "(ss)", id.c_str(),
                                              button.action.c_str());
    }
    g_notification_set_priority(
        n, notice.urgent ? G_NOTIFICATION_PRIORITY_URGENT : G_NOTIFICATION_PRIORITY_NORMAL);
    // The notification is handed over by id. The local reference is dropped straight after,
    // because sending does not take it over.
    g_application_send_notification(app_, id.c_str(), n);
    g_object_unref(n);
}

void DesktopNotifier::withdraw(const std::string& id) {
    g_application_withdraw_notification(app_, id.c_str());
}

void DesktopNotifier::onActivate(GSimpleAction*, GVariant* parameter, gpointer self) {
    const gchar* id = nullptr;
    const gchar* action = nullptr;
    // "&s" borrows both strings from `parameter`, so they stay valid only during this call. The
    // handler's std::string parameters copy them.
    g_variant_get(parameter, "(&s&s)", &id, &action);
    static_cast<DesktopNotifier*>(self)->onAction_(id, action);
}

}  // namespace lumra::desktop::shell
