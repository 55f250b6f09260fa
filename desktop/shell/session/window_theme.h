#pragma once
// Applies the app's theme setting and the desktop's colour scheme to GTK's settings (see appearance.h), and
// keeps them applied as either changes: the desktop's through the settings portal's SettingChanged signal,
// the app's when the backend says its settings changed.

#include <gtk/gtk.h>

#include <functional>

#include "session/appearance.h"

namespace lumra::desktop::shell {

class WindowTheme {
  public:
    using Changed = std::function<void(bool dark)>;
    // Starts asking the settings portal; until it answers (or when there is none) the session's own look
    // holds.
    explicit WindowTheme(Changed changed);
    ~WindowTheme();
    WindowTheme(const WindowTheme&) = delete;
    WindowTheme& operator=(const WindowTheme&) = delete;

    void setThemeSetting(ThemeSetting setting);
    bool dark() const { return dark_; }

  private:
    static void onPortalSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                       const gchar*, GVariant* parameters, gpointer self);
    void setDesktopScheme(DesktopScheme scheme);
    void apply();

    Changed changed_;
    GtkSettings* gtk_ = nullptr;
    SessionLook session_;
    ThemeSetting setting_ = ThemeSetting::System;
    DesktopScheme desktop_ = DesktopScheme::Unknown;
    bool dark_ = false;
    GDBusConnection* bus_ = nullptr;
    guint subscription_ = 0;
    GCancellable* cancel_ = g_cancellable_new();
};

}  // namespace lumra::desktop::shell
