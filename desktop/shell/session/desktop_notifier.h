#pragma once
// Desktop notifications through GApplication's GNotification, which speaks to whatever the desktop runs: the
// notification portal, GTK's own service, or any freedesktop notification server. A button's click comes
// back as an activation of the application's "notice" action (within this process or over D-Bus) and reaches
// the handler with the notification's id and the button's action; a click on the body is the action "".

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

namespace lumra::desktop::shell {

struct NoticeButton {
    std::string action;
    std::string label;
};

struct DesktopNotice {
    std::string title;
    std::string body;
    std::vector<NoticeButton> buttons;
    // Stays until withdrawn, also in a do-not-disturb mode: for what the user must not miss (a microphone
    // being recorded while no window shows it).
    bool urgent = false;
};

class DesktopNotifier {
  public:
    using ActionFn = std::function<void(const std::string& id, const std::string& action)>;
    // Adds the application's "notice" action; `iconName` is the themed icon the notifications show.
    DesktopNotifier(GApplication* app, std::string iconName, ActionFn onAction);
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // Shows a notification, or replaces the one shown under the same id.
    void show(const std::string& id, const DesktopNotice& notice);
    void withdraw(const std::string& id);

  private:
    static void onActivate(GSimpleAction*, GVariant* parameter, gpointer self);

    GApplication* app_;
    std::string iconName_;
    ActionFn onAction_;
    GSimpleAction* action_ = nullptr;
};

}  // namespace lumra::desktop::shell
