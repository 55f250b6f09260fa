/*
 * Maps the recording phase and the window's visibility onto the session inhibitor, the status icon
 * and a single notification kept under kRecordingNoticeId. update shows that notification or
 * withdraws it. announceEnd replaces it with a closing message. Because both use the same id, the
 * end message takes the place of the running notice rather than adding a second one.
 */
#include "session/recording_presence.h"

namespace lumra::desktop::shell {
namespace {

constexpr const char* kInhibitReason = "Recording a meeting";

// Recording and Paused give urgent notices. Stopping clears urgent and adds no buttons, since
// nothing can be done while the files are written. Idle falls to the default case, but update
// never shows a notice for Idle.
DesktopNotice recordingNotice(RecordingPhase phase) {
    DesktopNotice n;
    n.urgent = true;
    switch (phase) {
        case RecordingPhase::Paused:
            n.title = "Recording paused";
            n.body = "The window is closed. Nothing is recorded until you resume.";
            n.buttons = {{"open", "Open"}, {"resume", "Resume"}, {"stop", "Stop"}};
            break;
        case RecordingPhase::Stopping:
            n.title = "Saving the recording…";
            n.body = "Lumra is writing the recording’s files.";
            n.urgent = false;
            break;
        default:
            n.title = "Lumra is recording";
            n.body = "The window is closed; the recording goes on in the background.";
            n.buttons = {{"open", "Open"}, {"pause", "Pause"}, {"stop", "Stop"}};
            break;
    }
    return n;
}

}  // namespace

RecordingPresence::RecordingPresence(GtkApplication* app, DesktopNotifier& notifier,
                                     std::unique_ptr<StatusIcon> icon)
    : notifier_(notifier), inhibitor_(app), icon_(std::move(icon)) {}

void RecordingPresence::update(RecordingPhase phase, GtkWindow* shownWindow) {
    const bool active = phase != RecordingPhase::Idle;
    // hold does nothing while an inhibit is held, so repeated updates keep a single inhibit, and
    // only the first call's window is passed to GTK.
    if (active)
        inhibitor_.hold(shownWindow, kInhibitReason);
    else
        inhibitor_.release();
    if (icon_) icon_->showPhase(phase);
    // For example, Paused with a null window shows the paused notice with Resume. Showing the
    // window again withdraws it, and so does going Idle.
    if (active && !shownWindow)
        notifier_.show(kRecordingNoticeId, recordingNotice(phase));
    else
        notifier_.withdraw(kRecordingNoticeId);
}

void RecordingPresence::announceEnd(const std::string& how, const std::string& message) {
    DesktopNotice n;
    n.buttons = {{"open", "Open"}};
    // "finished" and "recovered" both read as saved. "died" and every other value show the
    // backend's message as the body.
    if (how == "finished" || how == "recovered") {
        n.title = "Recording saved";
        n.body = "Lumra keeps it until it is uploaded.";
    } else if (how == "died") {
        n.title = "The recording stopped unexpectedly";
        n.body = message;
    } else {
        n.title = "The recording failed";
        n.body = message;
    }
    notifier_.show(kRecordingNoticeId, n);
}

}  // namespace lumra::desktop::shell
