/*
 * Builds a two-section GMenu. Four recording items bound to app.record, app.stop, app.pause and
 * app.resume each hide while their action is disabled. Quit always stays shown. Start and stop
 * share Ctrl+R, and pause and resume share Ctrl+Shift+P, so whichever item of a pair is shown
 * carries the shortcut.
 */
#include "session/app_menu.h"

namespace lumra::desktop::shell {
namespace {

void addItem(GMenu* section, const char* label, const char* action, const char* accel,
             bool hideWhenDisabled) {
    GMenuItem* item = g_menu_item_new(label, action);
    if (accel) g_menu_item_set_attribute(item, "accel", "s", accel);
    if (hideWhenDisabled) g_menu_item_set_attribute(item, "hidden-when", "s", "action-disabled");
    g_menu_append_item(section, item);
    // g_menu_append_item copies the item, so the reference made here is dropped straight away.
    g_object_unref(item);
}

void appendSection(GMenu* menu, GMenu* section) {
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    // The menu holds its own reference to the section, so the caller's is released here.
    g_object_unref(section);
}

}  // namespace

GMenuModel* buildAppMenu() {
    GMenu* menu = g_menu_new();
    GMenu* recording = g_menu_new();
    addItem(recording, "Start Recording", "app.record", "<Control>r", true);
    addItem(recording, "Stop Recording", "app.stop", "<Control>r", true);
    addItem(recording, "Pause Recording", "app.pause", "<Control><Shift>p", true);
    addItem(recording, "Resume Recording", "app.resume", "<Control><Shift>p", true);
    appendSection(menu, recording);
    GMenu* app = g_menu_new();
    addItem(app, "Quit", "app.quit", "<Control>q", false);
    appendSection(menu, app);
    // The caller owns this reference; the sections are held by the menu.
    return G_MENU_MODEL(menu);
}

}  // namespace lumra::desktop::shell
