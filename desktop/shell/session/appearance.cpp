/*
 * Turns the app's theme setting and the desktop's colour scheme into GTK settings to apply. An
 * explicit Light or Dark wins, and System follows the portal's preference. With no preference
 * either way, nothing is set and only the darkness the session already shows is reported. Choosing
 * light under a theme named "…-dark" also swaps it for its light sibling, or for Adwaita when that
 * sibling is not installed.
 */
#include "session/appearance.h"

namespace lumra::desktop::shell {
namespace {

constexpr std::string_view kDarkSuffix = "-dark";
// GTK's built-in theme: always there, light unless asked for its dark variant.
constexpr const char* kFallbackLightTheme = "Adwaita";

bool namesDarkTheme(std::string_view theme) {
    // The name must be longer than the suffix, so "-dark" alone does not count.
    return theme.size() > kDarkSuffix.size() && theme.ends_with(kDarkSuffix);
}

std::optional<bool> wantsDark(ThemeSetting setting, DesktopScheme desktop) {
    switch (setting) {
        case ThemeSetting::Dark:
            return true;
        case ThemeSetting::Light:
            return false;
        case ThemeSetting::System:
            break;
    }
    if (desktop == DesktopScheme::PreferDark) return true;
    if (desktop == DesktopScheme::PreferLight) return false;
    return std::nullopt;
}

}  // namespace

ThemeSetting themeSettingNamed(std::string_view name) {
    if (name == "light") return ThemeSetting::Light;
    if (name == "dark") return ThemeSetting::Dark;
    return ThemeSetting::System;
}

DesktopScheme desktopSchemeFromPortal(std::uint32_t value) {
    switch (value) {
        case 1:
            return DesktopScheme::PreferDark;
        case 2:
            return DesktopScheme::PreferLight;
        default:
            return DesktopScheme::NoPreference;
    }
}

WindowLook decideWindowLook(ThemeSetting setting, DesktopScheme desktop, const SessionLook& session,
                            const std::function<bool(const std::string&)>& themeExists) {
    WindowLook look;
    const auto dark = wantsDark(setting, desktop);
    if (!dark) {
        // preferDark and themeName stay empty here, so the session's own values remain.
        look.dark = session.preferDark || namesDarkTheme(session.themeName);
        return look;
    }
    look.preferDark = *dark;
    look.dark = *dark;
    // A theme that is dark by name stays dark whatever GTK prefers: light needs its light sibling.
    if (!*dark && namesDarkTheme(session.themeName)) {
        const auto light = session.themeName.substr(0, session.themeName.size() - kDarkSuffix.size());
        // "Foo-dark" with Light gives "Foo" when it is installed, else "Adwaita".
        look.themeName = themeExists(light) ? light : kFallbackLightTheme;
    }
    return look;
}

}  // namespace lumra::desktop::shell
