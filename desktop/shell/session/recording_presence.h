#pragma once
// How a recording shows outside the page: the machine kept awake while it runs, the status icon, and, while
// no window shows it, a notification that stays until the window is back or the recording is over, with the
// buttons to pause, resume, stop or open the window. When a recording ends unseen, a last notification says
// how it ended.

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "session/desktop_notifier.h"
#include "session/recording_phase.h"
#include "session/session_inhibitor.h"
#include "session/status_icon.h"

namespace lumra::desktop::shell {

// The id of the notification that stands for the recording; its buttons' actions are "open", "pause",
// "resume" and "stop".
inline constexpr char kRecordingNoticeId[] = "recording";

class RecordingPresence {
  public:
    RecordingPresence(GtkApplication* app, DesktopNotifier& notifier, std::unique_ptr<StatusIcon> icon);

    // After the phase changed or the window was shown or hidden; `shownWindow` is null while none shows.
    void update(RecordingPhase phase, GtkWindow* shownWindow);
    // The recording ended while no window showed it: `how` and `message` are those of capture://ended.
    void announceEnd(const std::string& how, const std::string& message);

    bool inhibiting() const { return inhibitor_.held(); }

  private:
    DesktopNotifier& notifier_;
    SessionInhibitor inhibitor_;
    std::unique_ptr<StatusIcon> icon_;
};

}  // namespace lumra::desktop::shell
