// The sound server's picture over one context of its own: subscribed to every change of devices, defaults and
// streams, it asks for the whole picture again after each (changes come in bursts: one query answers them
// all) and sleeps in between, so that it costs nothing while nothing changes.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "platform/pulse/pulse_identity.h"
#include "platform/pulse/pulse_properties.h"
#include "platform/server_watch.h"

namespace lumra::platform {

namespace {

// Tries to connect again after a loss: soon (a restart), then at most once a second.
constexpr pa_usec_t kFirstRetryUsec = 100 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kLongestRetryUsec = PA_USEC_PER_SEC;
constexpr int kQueries = 5;  // server, sinks, sources, sink inputs, source outputs

using pulse::orEmpty;
using pulse::propertiesOf;

class PulseServerWatch : public ServerWatch {
  public:
    ~PulseServerWatch() override { stop(); }

    bool start(ServerWatchHandlers handlers) override {
        handlers_ = std::move(handlers);
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return false;
        if (pa_threaded_mainloop_start(loop_) < 0) return false;
        pa_threaded_mainloop_lock(loop_);
        connect();
        pa_threaded_mainloop_unlock(loop_);
        return true;
    }

    void stop() override {
        if (!loop_) return;
        pa_threaded_mainloop_stop(loop_);
        dropContext();
        if (retry_) pa_threaded_mainloop_get_api(loop_)->time_free(retry_);
        retry_ = nullptr;
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

  private:
    // All below on the loop thread or with the loop locked.
    void connect() {
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), pulse::kApplicationName,
                                                pulse::clientProperties().get());
        if (!context_) return lose("cannot create a sound server context");
        pa_context_set_state_callback(context_, &PulseServerWatch::onState, this);
        pa_context_set_subscribe_callback(context_, &PulseServerWatch::onEvent, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            lose(pa_strerror(pa_context_errno(context_)));
    }

    void dropContext() {
        if (!context_) return;
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
        pending_ = 0;
        again_ = false;
    }

    void lose(const std::string& error) {
        dropContext();
        if (handlers_.onLost) handlers_.onLost(error);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        if (retry_) api->time_free(retry_);
        struct timeval when;
        pa_gettimeofday(&when);
        pa_timeval_add(&when, retryUsec_);
        retryUsec_ = std::min(retryUsec_ * 3 / 2, kLongestRetryUsec);
        retry_ = api->time_new(api, &when, &PulseServerWatch::onRetry, this);
    }

    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
        auto* watch = static_cast<PulseServerWatch*>(self);
        api->time_free(event);
        watch->retry_ = nullptr;
        watch->connect();
    }

    static void onState(pa_context* c, void* self) {
        auto* watch = static_cast<PulseServerWatch*>(self);
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_READY) {
            watch->retryUsec_ = kFirstRetryUsec;
            watch->first_ = true;
            const auto mask = static_cast<pa_subscription_mask_t>(
                PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SERVER);
            if (pa_operation* op = pa_context_subscribe(c, mask, nullptr, nullptr)) pa_operation_unref(op);
            watch->refresh();
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            watch->lose(pa_strerror(pa_context_errno(c)));
        }
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
        static_cast<PulseServerWatch*>(self)->refresh();
    }

    // Asks for the whole picture; a change while the answers come in asks once more after them.
    void refresh() {
        if (pending_ > 0) {
            again_ = true;
            return;
        }
        picture_ = ServerPicture{};
        sinkNames_.clear();
        sourceNames_.clear();
        rawPlaybacks_.clear();
        rawRecordings_.clear();
        pending_ = kQueries;
        track(pa_context_get_server_info(context_, &PulseServerWatch::onServer, this));
        track(pa_context_get_sink_info_list(context_, &PulseServerWatch::onSink, this));
        track(pa_context_get_source_info_list(context_, &PulseServerWatch::onSource, this));
        track(pa_context_get_sink_input_info_list(context_, &PulseServerWatch::onSinkInput, this));
        track(pa_context_get_source_output_info_list(context_, &PulseServerWatch::onSourceOutput, this));
    }

    void track(pa_operation* op) {
        // A query that could not even be sent: the context is failing, and its state callback says so.
        if (!op) return;
        pa_operation_unref(op);
    }

    void answered() {
        if (--pending_ > 0) return;
        // Streams name their device by index; the lists of this same round name the indexes.
        auto resolve = [](const std::vector<RawStream>& raw, const std::map<uint32_t, std::string>& names,
                          std::vector<ServerStream>& out) {
            for (const RawStream& r : raw) {
                auto it = names.find(r.device);
                out.push_back(
                    {r.index, it == names.end() ? std::string() : it->second, r.corked, r.properties});
            }
        };
        resolve(rawPlaybacks_, sinkNames_, picture_.playbacks);
        resolve(rawRecordings_, sourceNames_, picture_.recordings);
        if (handlers_.onPicture) handlers_.onPicture(picture_, std::exchange(first_, false));
        if (std::exchange(again_, false)) refresh();
    }

    static void onServer(pa_context*, const pa_server_info* info, void* self) {
        auto* watch = static_cast<PulseServerWatch*>(self);
        if (info) {
            watch->picture_.server = orEmpty(info->server_name) + " " + orEmpty(info->server_version);
            watch->picture_.defaultSink = orEmpty(info->default_sink_name);
            watch->picture_.defaultSource = orEmpty(info->default_source_name);
            // PipeWire's Pulse server names a placeholder while it knows no default.
            if (watch->picture_.defaultSink == "@DEFAULT_SINK@") watch->picture_.defaultSink.clear();
            if (watch->picture_.defaultSource == "@DEFAULT_SOURCE@") watch->picture_.defaultSource.clear();
        }
        watch->answered();
    }

    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* self) {
        auto* watch = static_cast<PulseServerWatch*>(self);
        if (eol) return watch->answered();
        if (!info) return;
        watch->picture_.sinks.push_back({orEmpty(info->name), orEmpty(info->description)});
        watch->sinkNames_[info->index] = orEmpty(info->name);
    }

    static void onSource(pa_context*, const pa_source_info* info, int eol, void* self) {
        auto* watch = static_cast<PulseServerWatch*>(self);
        if (eol) return watch->answered();
        if (!info) return;
        if (info->monitor_of_sink != PA_INVALID_INDEX) {
            watch->picture_.monitors.push_back(orEmpty(info->name));
        } else {
            watch->picture_.sources.push_back({orEmpty(info->name), orEmpty(info->description)});
        }
        watch->sourceNames_[info->index] = orEmpty(info->name);
    }

    static void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
        auto* watch = static_cast<PulseServerWatch*>(self);
        if (eol) return watch->answered();
        if (info)
            watch->rawPlaybacks_.push_back(
                {info->index, info->sink, info->corked != 0, propertiesOf(info->proplist)});
    }

    static void onSourceOutput(pa_context*, const pa_source_output_info* info, int eol, void* self) {
        auto* watch = static_cast<PulseServerWatch*>(self);
        if (eol) return watch->answered();
        if (info)
            watch->rawRecordings_.push_back(
                {info->index, info->source, info->corked != 0, propertiesOf(info->proplist)});
    }

    ServerWatchHandlers handlers_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_time_event* retry_ = nullptr;
    pa_usec_t retryUsec_ = kFirstRetryUsec;
    struct RawStream {
        uint32_t index;
        uint32_t device;  // the index of its sink or source
        bool corked;
        std::map<std::string, std::string> properties;
    };
    ServerPicture picture_;                                    // being gathered
    std::map<uint32_t, std::string> sinkNames_, sourceNames_;  // by index, this round
    std::vector<RawStream> rawPlaybacks_, rawRecordings_;
    int pending_ = 0;     // answers still to come
    bool again_ = false;  // a change came in meanwhile
    bool first_ = false;  // the next picture is the first of this connection
};

}  // namespace

std::unique_ptr<ServerWatch> makePulseServerWatch() {
    return std::make_unique<PulseServerWatch>();
}

}  // namespace lumra::platform
