// Light or dark, from the app's theme setting, the desktop's colour scheme and the session's GTK theme.
#include <gtest/gtest.h>

#include "session/appearance.h"

namespace lumra::desktop::shell {
namespace {

// One row of the table: three inputs and the three outputs expected from decideWindowLook. A
// nullopt output means that GTK property is left to the session.
struct Case {
    const char* label;
    ThemeSetting setting;
    DesktopScheme desktop;
    SessionLook session;
    std::optional<bool> preferDark;
    std::optional<std::string> themeName;
    bool dark;
};

TEST(WindowLook, FromSettingDesktopAndSession) {
    // The sessions differ in theme name or dark preference. "Arc-dark" and "Lonely-dark" are dark
    // by name, and only "Arc" has a light sibling among the installed themes below.
    const SessionLook plain{"Adwaita", false};
    const SessionLook darkByName{"Arc-dark", false};
    const SessionLook darkByPreference{"Adwaita", true};
    const SessionLook orphanDark{"Lonely-dark", false};
    // With NoPreference the session's look decides, as it does with Unknown: the third row is dark
    // only through the session's preference.
    const Case cases[] = {
        {"system, no portal: the session's own look", ThemeSetting::System, DesktopScheme::Unknown, plain,
         std::nullopt, std::nullopt, false},
        {"system, no portal, dark theme by name", ThemeSetting::System, DesktopScheme::Unknown, darkByName,
         std::nullopt, std::nullopt, true},
        {"system, no portal, GTK prefers dark", ThemeSetting::System, DesktopScheme::NoPreference,
         darkByPreference, std::nullopt, std::nullopt, true},
        {"system, desktop prefers dark", ThemeSetting::System, DesktopScheme::PreferDark, plain, true,
         std::nullopt, true},
        {"system, desktop prefers light over a dark theme", ThemeSetting::System, DesktopScheme::PreferLight,
         darkByName, false, "Arc", false},
        {"dark whatever the desktop says", ThemeSetting::Dark, DesktopScheme::PreferLight, plain, true,
         std::nullopt, true},
        {"light over a preference for dark", ThemeSetting::Light, DesktopScheme::PreferDark, darkByPreference,
         false, std::nullopt, false},
        {"light over a dark theme without a light sibling", ThemeSetting::Light, DesktopScheme::Unknown,
         orphanDark, false, "Adwaita", false},
    };
    // This stands in for themeInstalled: only "Adwaita" and "Arc" exist. So a light look over
    // "Arc-dark" picks "Arc", while one over "Lonely-dark" falls back to "Adwaita".
    const auto installed = [](const std::string& name) { return name == "Adwaita" || name == "Arc"; };
    for (const auto& c : cases) {
        const auto look = decideWindowLook(c.setting, c.desktop, c.session, installed);
        EXPECT_EQ(look.preferDark, c.preferDark) << c.label;
        EXPECT_EQ(look.themeName, c.themeName) << c.label;
        EXPECT_EQ(look.dark, c.dark) << c.label;
    }
}

TEST(WindowLook, SettingAndPortalValues) {
    EXPECT_EQ(themeSettingNamed("dark"), ThemeSetting::Dark);
    EXPECT_EQ(themeSettingNamed("light"), ThemeSetting::Light);
    EXPECT_EQ(themeSettingNamed("system"), ThemeSetting::System);
    // Names are case sensitive, and any unknown name falls back to System.
    EXPECT_EQ(themeSettingNamed("Dark"), ThemeSetting::System);
    EXPECT_EQ(desktopSchemeFromPortal(0), DesktopScheme::NoPreference);
    EXPECT_EQ(desktopSchemeFromPortal(1), DesktopScheme::PreferDark);
    EXPECT_EQ(desktopSchemeFromPortal(2), DesktopScheme::PreferLight);
    // An out-of-range portal value such as 3 reads as NoPreference, the same as 0.
    EXPECT_EQ(desktopSchemeFromPortal(3), DesktopScheme::NoPreference);
}

}  // namespace
}  // namespace lumra::desktop::shell
