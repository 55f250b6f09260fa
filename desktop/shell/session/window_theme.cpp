/*
 * Keeps GTK's dark preference and theme name in line with decideWindowLook, which is fed three
 * inputs: the app's setting, the portal's colour scheme, and the session look read once at
 * construction. The constructor computes the starting darkness without writing anything. It then
 * subscribes to the portal's SettingChanged signal and starts an asynchronous Read; both paths end
 * in setDesktopScheme. Each setter ignores an unchanged value and otherwise calls apply. apply
 * writes or resets the two GTK properties and calls changed_ only when the darkness actually
 * changes.
 */
#include "session/window_theme.h"

#include <string>

namespace lumra::desktop::shell {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr gint kPortalTimeoutMs = 3000;
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";
constexpr const char* kThemeName = "gtk-theme-name";
// Compiled into GTK itself, so installed whatever the folders hold.
constexpr const char* kBuiltInThemes[] = {"Adwaita", "HighContrast", "HighContrastInverse"};

// The portal wraps the value in as many variants as its version does (Read: two); the scheme is the uint32
// in.
std::optional<std::uint32_t> schemeValue(GVariant* value) {
    // The extra reference lets the loop unref every level the same way, including the first. For
    // example, v(v(u 1)) is unwrapped twice to the uint32 1. A value that is not a uint32 gives
    // nullopt.
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    std::optional<std::uint32_t> out;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(inner);
    g_variant_unref(inner);
    return out;
}

// This is the installed check passed to decideWindowLook. A name counts if it is built in, or if a
// gtk-3.0/gtk.css exists under the user data dir, then ~/.themes, then each system data dir.
bool themeInstalled(const std::string& name) {
    for (const char* builtIn : kBuiltInThemes) {
        if (name == builtIn) return true;
    }
    const auto hasGtk3 = [&](const gchar* base, const char* folder) {
        gchar* css = g_build_filename(base, folder, name.c_str(), "gtk-3.0", "gtk.css", nullptr);
        const bool found = g_file_test(css, G_FILE_TEST_EXISTS);
        g_free(css);
        return found;
    };
    if (hasGtk3(g_get_user_data_dir(), "themes") || hasGtk3(g_get_home_dir(), ".themes")) return true;
    for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir) {
        if (hasGtk3(*dir, "themes")) return true;
    }
    return false;
}

}  // namespace

WindowTheme::WindowTheme(Changed changed) : changed_(std::move(changed)), gtk_(gtk_settings_get_default()) {
    gchar* theme = nullptr;
    gboolean preferDark = FALSE;
    g_object_get(gtk_, kThemeName, &theme, kPreferDark, &preferDark, nullptr);
    // This is read before apply ever writes these two properties, so session_ keeps the session's
    // own choice rather than a value this object set.
    session_.themeName = theme ? theme : "";
    session_.preferDark = preferDark;
    g_free(theme);
    // The starting darkness uses setting System and scheme Unknown. GTK is left untouched until
    // some input changes.
    dark_ = decideWindowLook(setting_, desktop_, session_, themeInstalled).dark;

    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Without a session bus there is no portal, so the session's look stays and subscription_
    // stays 0.
    if (!bus_) return;
    // The subscription comes before the Read so that a change during the read is not missed.
    // kAppearance filters on the signal's first argument.
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kAppearance,
        G_DBUS_SIGNAL_FLAGS_NONE, onPortalSettingChanged, this, nullptr);
    g_dbus_connection_call(
        bus_, kPortalName, kPortalPath, kSettingsInterface, "Read",
        g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        kPortalTimeoutMs, cancel_,
        [](GObject* source, GAsyncResult* result, gpointer self) {
            // No error is requested. Cancellation, a missing portal and a missing key all end as a
            // null reply.
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            // Cancelled when this object went; no portal, or one without the key: the session's look stays.
            if (!reply) return;
            // The reply is "(v)", and child 0 is the wrapped scheme that schemeValue unwraps.
            GVariant* value = g_variant_get_child_value(reply, 0);
            if (const auto scheme = schemeValue(value))
                static_cast<WindowTheme*>(self)->setDesktopScheme(desktopSchemeFromPortal(*scheme));
            g_variant_unref(value);
            g_variant_unref(reply);
        },
        this);
}

WindowTheme::~WindowTheme() {
    // Cancelling makes a pending Read's callback get a null reply and return before it uses
    // `self`.
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
    // A subscription of 0 means the constructor returned before subscribing.
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    if (bus_) g_object_unref(bus_);
}

void WindowTheme::onPortalSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                         const gchar*, GVariant* parameters, gpointer self) {
    // Signals of any other signature are dropped before g_variant_get could be misused on them.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // "v" hands back a new reference, released below, while the "&s" strings are borrowed. Other
    // keys in the namespace are ignored.
    g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
    if (g_strcmp0(ns, kAppearance) == 0 && g_strcmp0(key, kColorScheme) == 0) {
        if (const auto scheme = schemeValue(value))
            static_cast<WindowTheme*>(self)->setDesktopScheme(desktopSchemeFromPortal(*scheme));
    }
    g_variant_unref(value);
}

void WindowTheme::setThemeSetting(ThemeSetting setting) {
    // An unchanged setting skips apply, so repeated notices from the backend do not rewrite GTK's
    // settings.
    if (setting == setting_) return;
    setting_ = setting;
    apply();
}

void WindowTheme::setDesktopScheme(DesktopScheme scheme) {
    if (scheme == desktop_) return;
    desktop_ = scheme;
    apply();
}

void WindowTheme::apply() {
    const auto look = decideWindowLook(setting_, desktop_, session_, themeInstalled);
    // A nullopt leaves the choice to the session: resetting drops the value this object set.
    if (look.preferDark)
        g_object_set(gtk_, kPreferDark, *look.preferDark ? TRUE : FALSE, nullptr);
    else
        gtk_settings_reset_property(gtk_, kPreferDark);
    if (look.themeName)
        g_object_set(gtk_, kThemeName, look.themeName->c_str(), nullptr);
    else
        gtk_settings_reset_property(gtk_, kThemeName);
    // For example, a switch from "Arc-dark" to "Arc" while staying light rewrites the theme name
    // but does not call changed_.
    if (look.dark == dark_) return;
    dark_ = look.dark;
    changed_(dark_);
}

}  // namespace lumra::desktop::shell
