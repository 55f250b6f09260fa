#pragma once
// Light or dark: what the window looks like, from the app's own theme setting and the desktop's colour
// scheme. WebKitGTK reports prefers-color-scheme: dark to the page when GTK prefers the dark variant of its
// theme or the theme's name ends in "-dark", and follows either at once; so the shell sets GTK's own settings
// and the page, the header bar, dialogs and the notice bar all follow them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumra::desktop::shell {

// The app setting `theme`.
enum class ThemeSetting { System, Light, Dark };

// The settings portal's org.freedesktop.appearance color-scheme; Unknown when no portal answers.
enum class DesktopScheme { Unknown, NoPreference, PreferDark, PreferLight };

ThemeSetting themeSettingNamed(std::string_view name);  // anything but "light" or "dark" is System
DesktopScheme desktopSchemeFromPortal(std::uint32_t value);

// GTK's settings as the session gave them, before the app changed any.
struct SessionLook {
    std::string themeName;    // gtk-theme-name
    bool preferDark = false;  // gtk-application-prefer-dark-theme
};

// What to set. An empty optional leaves the session's own value in place.
struct WindowLook {
    std::optional<bool> preferDark;
    std::optional<std::string> themeName;
    bool dark = false;  // what the page and the window end up showing
};

// `themeExists` answers whether a GTK theme of that name is installed.
WindowLook decideWindowLook(ThemeSetting setting, DesktopScheme desktop, const SessionLook& session,
                            const std::function<bool(const std::string&)>& themeExists);

}  // namespace lumra::desktop::shell
