#pragma once
// A status icon (StatusNotifierItem, through libayatana-appindicator) with the app's menu, for panels that
// show one. A desktop without such a panel shows nothing and nothing else changes.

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
    std::string iconName_;
    std::string title_;
};

}  // namespace lumra::desktop::shell
