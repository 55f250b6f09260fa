#pragma once
// The backend's notifications (the call prompt's) shown through the shell's notifier: they may come from any
// thread of the backend and are shown on the main thread; a button the user chooses goes back to the backend.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "command_surface.h"
#include "session/desktop_notifier.h"

namespace lumra::desktop::shell {

// Notifications of the backend carry this in front of their own id, so they never replace the shell's.
inline constexpr char kBackendNoticePrefix[] = "backend:";

// Destroyed on the main thread.
class BackendNotices : public NotificationService {
  public:
    using Task = std::function<void()>;
    using PostToMain = std::function<void(Task)>;

    BackendNotices(PostToMain postToMain, DesktopNotifier& notifier);
    // What is still on its way to the notifier is dropped.
    ~BackendNotices() override;
    BackendNotices(const BackendNotices&) = delete;
    BackendNotices& operator=(const BackendNotices&) = delete;

    void show(const Notification& notification) override;
    void withdraw(const std::string& id) override;

  private:
    struct Shared {
        std::mutex mutex;
        DesktopNotifier* notifier;  // null once this object is gone
    };
    void onMain(std::function<void(DesktopNotifier&)> work);

    PostToMain postToMain_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace lumra::desktop::shell
