/*
 * Owns a PulseAudio threaded main loop and one context, and gives other threads a bounded wait on
 * it. The first ensureConnected() starts the loop and runs connectLocked() under the loop lock,
 * and the outcome is kept for every later call. Blocking calls then go through wait() or
 * waitOperation() with the loop locked, and each wait ends on its predicate, a deadline,
 * interrupt() or a dead context. On the loop thread, onContextState() wakes waiters and reports a
 * lost connection once, and onSubscription() passes server events on to the registered listeners.
 */
#include "platform/pulse/pulse_connection.h"

#include <sys/time.h>

#include "platform/pulse/pulse_identity.h"

namespace lumra::platform::pulse {

namespace {

// Shared by wait() and its time event: the loop to wake, and whether the deadline has passed. It
// lives on wait()'s stack, so the event must be freed before wait() returns.
struct DeadlineTimer {
    pa_threaded_mainloop* loop;
    bool fired = false;
};

// Wakes wait() so it checks the operation's state again.
void onOperationState(pa_operation*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// Marks the deadline and signals, so the waiting loop sees timer.fired on its next pass.
void onDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* timer = static_cast<DeadlineTimer*>(userdata);
    timer->fired = true;
    pa_threaded_mainloop_signal(timer->loop, 0);
}

}  // namespace

// loop_ may be null if creation fails. ensureConnected() then reports that, and the destructor
// does nothing.
PulseConnection::PulseConnection(std::function<void(const std::string& error)> onLost)
    : loop_(pa_threaded_mainloop_new()), onLost_(std::move(onLost)) {}

PulseConnection::~PulseConnection() {
    if (!loop_) return;
    // Stopping the loop ends its thread, so no callback runs during teardown. The callbacks are
    // also cleared so that the state change caused by disconnecting does not call back into this
    // object.
    pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
}

Outcome<Nothing> PulseConnection::ensureConnected() {
    std::lock_guard guard(connectMutex_);
    // The first outcome is cached whether it is a success or a failure, so this object never
    // retries. A new connection needs a new PulseConnection.
    if (!connectOutcome_) {
        if (!loop_) {
            connectOutcome_ = Outcome<Nothing>::failure("cannot create the sound server main loop");
        } else if (pa_threaded_mainloop_start(loop_) < 0) {
            connectOutcome_ = Outcome<Nothing>::failure("cannot start the sound server main loop");
        } else {
            // The loop thread is already running, so callbacks can arrive as soon as the connect
            // is issued. connectLocked() and wait() both need the lock.
            LoopLock lock(loop_);
            connectOutcome_ = connectLocked();
        }
    }
    return *connectOutcome_;
}

Outcome<Nothing> PulseConnection::connectLocked() {
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), kApplicationName,
                                            clientProperties().get());
    if (!context_) return Outcome<Nothing>::failure("cannot create a sound server context");
    // The state callback is set before connecting so that no change is missed. It is also what
    // wakes the wait below.
    pa_context_set_state_callback(context_, &PulseConnection::onContextState, this);
    // No autospawn: a recorder must never start a sound server of its own behind the user's back.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return Outcome<Nothing>::failure(lastError());
    // A failed or terminated context ends this wait through the contextAlive() check, and the
    // error text comes from lastError().
    auto ready = wait([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; }, kConnectTimeout);
    if (!ready.ok()) return ready;
    pa_context_set_subscribe_callback(context_, &PulseConnection::onSubscription, this);
    // The subscription covers server events only. Its operation is released without waiting, so a
    // subscription that fails still leaves connectLocked() reporting success.
    pa_operation* op = pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr);
    if (op) pa_operation_unref(op);
    return succeeded();
}

Outcome<Nothing> PulseConnection::wait(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // If done() already holds, no timer is created.
    if (done()) return succeeded();
    DeadlineTimer timer{loop_};
    struct timeval when;
    pa_gettimeofday(&when);
    // For example, a 4000 ms timeout adds 4,000,000 µs to the current time.
    pa_timeval_add(&when, static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    pa_time_event* event = api->time_new(api, &when, &onDeadline, &timer);

    std::optional<std::string> error;
    // done() is checked before each condition, so a predicate that holds when the deadline fires
    // still succeeds. pa_threaded_mainloop_wait() releases the loop lock while it sleeps, and any
    // signal wakes it to check everything again.
    while (!done()) {
        if (interrupted_) {
            error = "interrupted";
        } else if (context_ && !contextAlive()) {
            error = lastError();
        } else if (timer.fired) {
            error = pa_strerror(PA_ERR_TIMEOUT);
        }
        if (error) break;
        pa_threaded_mainloop_wait(loop_);
    }
    // The event is freed whether or not it fired, because its userdata is on this stack.
    api->time_free(event);
    if (error) return Outcome<Nothing>::failure(*error);
    return succeeded();
}

Outcome<Nothing> PulseConnection::waitOperation(pa_operation* op, std::chrono::milliseconds timeout) {
    if (!op) return Outcome<Nothing>::failure(lastError());
    // Without this callback nothing signals the end of the operation, and wait() would run until
    // its deadline.
    pa_operation_set_state_callback(op, &onOperationState, loop_);
    auto done = wait([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeout);
    // Cancelling stops the operation's callback from later writing into the caller's stack data
    // after a failed wait.
    if (!done.ok()) pa_operation_cancel(op);
    pa_operation_unref(op);
    return done;
}

std::string PulseConnection::lastError() const {
    // With no context at all, the error is reported as a refused connection.
    if (!context_) return pa_strerror(PA_ERR_CONNECTIONREFUSED);
    return pa_strerror(pa_context_errno(context_));
}

bool PulseConnection::contextAlive() const {
    // PA_CONTEXT_IS_GOOD is true while the context is connecting, authorizing, setting its name or
    // ready. It is false once the context has failed or terminated.
    return context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
}

int PulseConnection::addServerChangeListener(std::function<void()> listener) {
    // Ids start at 1 and only grow, so 0 never names a listener.
    int id = nextListenerId_++;
    serverChangeListeners_.emplace(id, std::move(listener));
    return id;
}

void PulseConnection::removeServerChangeListener(int id) {
    serverChangeListeners_.erase(id);
}

void PulseConnection::interrupt() {
    if (!loop_) return;
    LoopLock lock(loop_);
    // The flag is never cleared, so every later wait on this connection also fails.
    interrupted_ = true;
    pa_threaded_mainloop_signal(loop_, 0);
}

void PulseConnection::onContextState(pa_context* c, void* self) {
    auto* connection = static_cast<PulseConnection*>(self);
    // The signal comes first, so a waiting connect sees every state change, including the bad ones
    // that are returned early below.
    pa_threaded_mainloop_signal(connection->loop_, 0);
    const pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_READY) connection->wasReady_ = true;
    // A connection that never came up is a failed connect, reported by its caller; only a working one is
    // lost.
    if (PA_CONTEXT_IS_GOOD(state) || !connection->wasReady_ || connection->lost_) return;
    // lost_ makes onLost_ run at most once.
    connection->lost_ = true;
    if (connection->onLost_) connection->onLost_(connection->lastError());
}

// Runs on the loop thread with the loop lock held, which is what makes reading
// serverChangeListeners_ here valid.
void PulseConnection::onSubscription(pa_context*, pa_subscription_event_type_t type, uint32_t, void* self) {
    auto* connection = static_cast<PulseConnection*>(self);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
    // Copy: a listener may remove itself while we walk.
    auto listeners = connection->serverChangeListeners_;
    for (auto& [id, listener] : listeners) listener();
}

}  // namespace lumra::platform::pulse
