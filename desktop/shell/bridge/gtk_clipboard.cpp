#include "bridge/gtk_clipboard.h"

#include <gtk/gtk.h>

namespace lumra::desktop::shell {

Outcome<Nothing> GtkClipboardService::writeText(const std::string& text) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return Outcome<Nothing>::failure("no display to hold the clipboard");
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return Outcome<Nothing>::failure("no clipboard on this display");
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    return succeeded();
}

}  // namespace lumra::desktop::shell
