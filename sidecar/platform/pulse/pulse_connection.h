// One connection to the sound server: a threaded main loop (its one thread delivers every stream's buffers
// and runs every server callback, one at a time) and a context connected without autospawn.
//
// Every blocking call waits with a deadline of our own: a hung server otherwise takes about 30 s to report.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "lumra/outcome.h"

namespace lumra::platform::pulse {

constexpr auto kConnectTimeout = std::chrono::milliseconds(4000);
constexpr auto kOperationTimeout = std::chrono::milliseconds(4000);

class PulseConnection {
  public:
    // `onLost` hears, once and on the loop thread, that a connection that was up has been lost.
    explicit PulseConnection(std::function<void(const std::string& error)> onLost = {});
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Connects on the first call; every later call returns the first outcome.
    Outcome<Nothing> ensureConnected();

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    // The rest must be called with the loop locked (LoopLock), from a thread other than the loop's.

    // Waits until done() holds. Fails on timeout, interrupt() or a dead context.
    Outcome<Nothing> wait(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Waits for an operation to finish and releases it; a null operation is the context's last error.
    Outcome<Nothing> waitOperation(pa_operation* op, std::chrono::milliseconds timeout);
    // Text of the context's last error.
    std::string lastError() const;
    bool contextAlive() const;

    // Called on the loop thread whenever the server's defaults change. Locked calls.
    int addServerChangeListener(std::function<void()> listener);
    void removeServerChangeListener(int id);

    // Makes every pending and later wait fail at once. Takes the lock itself.
    void interrupt();

  private:
    Outcome<Nothing> connectLocked();
    static void onContextState(pa_context* c, void* self);
    static void onSubscription(pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::mutex connectMutex_;
    std::optional<Outcome<Nothing>> connectOutcome_;              // set once the first connect has ended
    bool interrupted_ = false;                                    // under the loop lock
    std::map<int, std::function<void()>> serverChangeListeners_;  // under the loop lock
    int nextListenerId_ = 1;
    std::function<void(const std::string& error)> onLost_;
    bool wasReady_ = false;  // under the loop lock
    bool lost_ = false;      // under the loop lock
};

// Holds the loop lock for its scope.
class LoopLock {
  public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

  private:
    pa_threaded_mainloop* loop_;
};

}  // namespace lumra::platform::pulse
