#pragma once
// Keeps the machine from suspending or going idle (screen blank and lock, which may suspend after it) while a
// recording runs, through GTK's inhibit, which asks the session manager or the inhibit portal, whichever the
// desktop has. The session manager drops the inhibit by itself should this process die.

#include <gtk/gtk.h>

#include <string>

namespace lumra::desktop::shell {

class SessionInhibitor {
  public:
    explicit SessionInhibitor(GtkApplication* app) : app_(app) {}
    ~SessionInhibitor() { release(); }
    SessionInhibitor(const SessionInhibitor&) = delete;
    SessionInhibitor& operator=(const SessionInhibitor&) = delete;

    // Takes the inhibit when it is not held yet. `window` may be null (a hidden window is none to the
    // session). Answers whether it is held: a desktop with neither service grants none.
    bool hold(GtkWindow* window, const std::string& reason);
    void release();
    bool held() const { return cookie_ != 0; }

  private:
    GtkApplication* app_;
    guint cookie_ = 0;
};

}  // namespace lumra::desktop::shell
