/*
 * Holds at most one GTK inhibit against suspend and idle, tracked by its cookie. Zero means none
 * is held, which is also what GTK returns when it grants none.
 */
#include "session/session_inhibitor.h"

namespace lumra::desktop::shell {

bool SessionInhibitor::hold(GtkWindow* window, const std::string& reason) {
    if (cookie_ == 0) {
        cookie_ = gtk_application_inhibit(app_, window,
                                          static_cast<GtkApplicationInhibitFlags>(
                                              GTK_APPLICATION_INHIBIT_SUSPEND | GTK_APPLICATION_INHIBIT_IDLE),
                                          reason.c_str());
    }
    return cookie_ != 0;
}

void SessionInhibitor::release() {
    if (cookie_ == 0) return;
    // The cookie is reset so that a later hold takes a fresh inhibit and the destructor's release
    // becomes a no-op.
    gtk_application_uninhibit(app_, cookie_);
    cookie_ = 0;
}

}  // namespace lumra::desktop::shell
