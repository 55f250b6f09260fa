#pragma once
// Carries events raised on any thread (the backend's capture and watch threads) to the main thread, where the
// shell looks at them and passes them to the page. Events arrive in the order they were raised, except level
// readings: only the latest per source waits, so a page that cannot keep up sees fresh ones, not a backlog.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "command_surface.h"

namespace lumra::desktop::shell {

// Destroyed on the main thread.
class EventRelay : public EventSink {
  public:
    using Task = std::function<void()>;
    using PostToMain = std::function<void(Task)>;
    using Deliver = std::function<void(const std::string& event, const std::string& payloadJson)>;

    EventRelay(PostToMain postToMain, Deliver deliver);
    // Events still on their way are dropped.
    ~EventRelay() override;
    EventRelay(const EventRelay&) = delete;
    EventRelay& operator=(const EventRelay&) = delete;

    // Any thread.
    void emit(const std::string& event, const std::string& payloadJson) override;

  private:
    struct Shared {
        std::mutex mutex;
        bool alive = true;
        Deliver deliver;
        std::map<std::string, std::string> latestLevels;  // source → payload, not yet delivered
    };

    PostToMain postToMain_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace lumra::desktop::shell
