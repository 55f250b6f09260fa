#pragma once
// A status icon (StatusNotifierItem, through libayatana-appindicator) with the app's menu (the same items as
// the header bar's, see app_menu.h), for panels that show one. A desktop without such a panel shows nothing
// and nothing else changes. The menu is built of plain menu items: the panel shows it from its D-Bus export,
// which would mark items made from a menu model as check boxes.

#include <gtk/gtk.h>

#include <string>

#include "session/recording_phase.h"

typedef struct _AppIndicator AppIndicator;

namespace lumra::desktop::shell {

class StatusIcon {
  public:
    // `iconName` is the app's themed icon; the menu's items act through `app`'s actions.
    StatusIcon(GtkApplication* app, const std::string& id, const std::string& iconName,
               const std::string& title);
    ~StatusIcon();
    StatusIcon(const StatusIcon&) = delete;
    StatusIcon& operator=(const StatusIcon&) = delete;

    void showPhase(RecordingPhase phase);

  private:
    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    GtkWidget* record_ = nullptr;
    GtkWidget* stop_ = nullptr;
    GtkWidget* pause_ = nullptr;
    GtkWidget* resume_ = nullptr;
    std::string iconName_;
    std::string title_;
};

}  // namespace lumra::desktop::shell
