#pragma once
// Runs the call prompt on a thread of its own: every input is queued and handled there in order, with the
// steady clock's time, and its actions are carried out through the host after the prompt is done deciding,
// so the host may call back into the backend freely.

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "call_prompt.h"
#include "lumra/outcome.h"

namespace lumra::desktop {

class CallPromptHost {
  public:
    virtual ~CallPromptHost() = default;
    virtual void show(const Notification& notification) = 0;
    virtual void withdraw(const std::string& id) = 0;
    virtual void emit(const std::string& name, const nlohmann::json& payload) = 0;
    virtual Outcome<Nothing> startRecording() = 0;
    virtual void stopRecording() = 0;
};

// Whether `pid` is this process or one of its descendants (the web view's processes, the capture tool).
bool isOwnProcess(std::int64_t pid);

class CallPromptRunner {
  public:
    using Input = std::function<CallActions(CallPrompt&, CallPrompt::Clock::time_point now)>;

    CallPromptRunner(CallPromptHost& host, CallPromptTimings timings);
    // Inputs still queued are dropped; the one being handled finishes.
    ~CallPromptRunner();
    CallPromptRunner(const CallPromptRunner&) = delete;
    CallPromptRunner& operator=(const CallPromptRunner&) = delete;

    void post(Input input);

  private:
    void run();
    void carryOut(const CallActions& actions);

    CallPromptHost& host_;
    CallPrompt prompt_;  // on the runner's thread only
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Input> inputs_;  // under mutex_
    bool closing_ = false;      // under mutex_
    std::thread thread_;        // last: starts once everything it uses exists
};

}  // namespace lumra::desktop
