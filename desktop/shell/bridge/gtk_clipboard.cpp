/*
 * Writes text to GTK's clipboard from any thread. On the main loop's thread it writes directly.
 * From any other thread it queues the write on the default main context and waits up to
 * kMainThreadWait for the result through a promise.
 */
#include "bridge/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

namespace lumra::desktop::shell {
namespace {

Outcome<Nothing> writeOnMainThread(const std::string& text) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return Outcome<Nothing>::failure("no display to hold the clipboard");
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return Outcome<Nothing>::failure("no clipboard on this display");
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    return succeeded();
}

struct Request {
    std::string text;
    std::promise<Outcome<Nothing>> answer;
};

}  // namespace

Outcome<Nothing> GtkClipboardService::writeText(const std::string& text) {
    // The caller already owns the default context, so it writes directly.
    if (g_main_context_is_owner(g_main_context_default())) return writeOnMainThread(text);
    // The request is shared so that a caller who timed out can return while the queued task still
    // holds a live promise to fill. The destroy function drops the task's reference.
    auto request = std::make_shared<Request>();
    request->text = text;
    auto answer = request->answer.get_future();
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) {
            auto& r = **static_cast<std::shared_ptr<Request>*>(data);
            r.answer.set_value(writeOnMainThread(r.text));
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Request>(request),
        [](gpointer data) { delete static_cast<std::shared_ptr<Request>*>(data); });
    // On timeout the write may still happen later; only the answer is given up.
    if (answer.wait_for(kMainThreadWait) != std::future_status::ready)
        return Outcome<Nothing>::failure("the clipboard did not answer in time");
    return answer.get();
}

}  // namespace lumra::desktop::shell
