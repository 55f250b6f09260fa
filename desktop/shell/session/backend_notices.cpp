/*
 * Relays backend notifications to the DesktopNotifier on the main thread. Each show or withdraw
 * posts a task that holds the shared block through its shared_ptr, so the block outlives this
 * object. The destructor nulls the notifier under the mutex, and tasks that run afterwards do
 * nothing.
 */
#include "session/backend_notices.h"

namespace lumra::desktop::shell {

BackendNotices::BackendNotices(PostToMain postToMain, DesktopNotifier& notifier)
    : postToMain_(std::move(postToMain)), shared_(std::make_shared<Shared>()) {
    shared_->notifier = &notifier;
}

BackendNotices::~BackendNotices() {
    std::lock_guard lock(shared_->mutex);
    shared_->notifier = nullptr;
}

void BackendNotices::onMain(std::function<void(DesktopNotifier&)> work) {
    postToMain_([shared = shared_, work = std::move(work)] {
        // Tasks and the destructor both run on the main thread, so the notifier cannot be cleared
        // between this copy and the call.
        DesktopNotifier* notifier = nullptr;
        {
            std::lock_guard lock(shared->mutex);
            notifier = shared->notifier;
        }
        if (notifier) work(*notifier);
    });
}

void BackendNotices::show(const Notification& notification) {
    DesktopNotice notice;
    notice.title = notification.title;
    notice.body = notification.body;
    // Each button carries the action's id, so a chosen button can be matched back to the backend's
    // action.
    for (const auto& action : notification.actions) notice.buttons.push_back({action.id, action.label});
    // The prefix is added both here and in withdraw, so both address the same notice: "call"
    // becomes "backend:call".
    onMain([id = kBackendNoticePrefix + notification.id, notice = std::move(notice)](DesktopNotifier& n) {
        n.show(id, notice);
    });
}

void BackendNotices::withdraw(const std::string& id) {
    onMain([id = kBackendNoticePrefix + id](DesktopNotifier& n) { n.withdraw(id); });
}

}  // namespace lumra::desktop::shell
