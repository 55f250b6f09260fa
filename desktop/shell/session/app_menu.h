#pragma once
// The app's menu, shared by the header bar's menu button and the status icon: open the window, start, stop,
// pause and resume the recording, quit. Items act through the application's actions and hide while their
// action is disabled, so the menu always offers what the recording allows. The shortcuts shown beside them
// are the page's own (Ctrl+R, Ctrl+Shift+P) and the application's Ctrl+Q.

#include <gio/gio.h>

namespace lumra::desktop::shell {

// A new reference.
GMenuModel* buildAppMenu();

}  // namespace lumra::desktop::shell
