/*
 * Implements AudioPlatform on one PulseConnection: device lists, the default output's monitor,
 * changing the default output, and creating microphone and monitor record streams. Each call first
 * ensures the connection, then holds the loop lock while server queries fill stack structures
 * through callbacks, and waits on each query for at most kOperationTimeout. A lost connection is
 * reported through the connection's onLost callback to the handler set by setServerLostHandler(),
 * under lostMutex_. reconnect() swaps in a fresh connection, and interrupt() fails the current
 * waits and blocks any later swap.
 */
#include "platform/pulse/pulse_platform.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_identity.h"
#include "platform/pulse/pulse_properties.h"
#include "platform/pulse/pulse_record_stream.h"

namespace lumra::platform {

namespace {

using pulse::kOperationTimeout;
using pulse::LoopLock;
using pulse::PulseConnection;
using pulse::PulseRecordStream;

using pulse::orEmpty;
using pulse::propertiesOf;
// Both names stay empty when the server returns no info.
struct ServerDefaults {
    std::string sink;
    std::string source;
};

// The entries of one list query.
struct ListQuery {
    std::vector<DeviceInfo> devices;
    std::vector<std::string> monitors;  // for sinks: the monitor of each, in the same order
    // Set when a list callback reports a negative eol; the devices gathered up to that point are
    // then discarded.
    bool failed = false;
};

void onServerDefaults(pa_context*, const pa_server_info* info, void* userdata) {
    auto* out = static_cast<ServerDefaults*>(userdata);
    // Info is null on error. The names then stay empty, and the caller still gets
    // waitOperation()'s outcome.
    if (!info) return;
    out->sink = orEmpty(info->default_sink_name);
    out->source = orEmpty(info->default_source_name);
}

// Called once per entry with eol 0, then once with a positive eol at the end of the list, or with
// a negative eol on failure.
void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* query = static_cast<ListQuery*>(userdata);
    if (eol < 0) query->failed = true;
    if (eol != 0 || !info) return;
    // Monitors carry what an output plays: they are no microphones.
    if (info->monitor_of_sink != PA_INVALID_INDEX) return;
    DeviceInfo device{
        orEmpty(info->name),        orEmpty(info->description),   static_cast<double>(info->sample_spec.rate),
        info->sample_spec.channels, propertiesOf(info->proplist), std::nullopt};
    // The port's flag is set only when the server says the port is unavailable; an unknown
    // availability counts as available.
    if (info->active_port) {
        device.activePort = DevicePort{orEmpty(info->active_port->name),
                                       info->active_port->available == PA_PORT_AVAILABLE_NO};
    }
    query->devices.push_back(std::move(device));
}

// Each sink's monitor is pushed right after its device, so devices[i] and monitors[i] always
// belong to the same sink.
void onSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* query = static_cast<ListQuery*>(userdata);
    if (eol < 0) query->failed = true;
    if (eol != 0 || !info) return;
    DeviceInfo device{
        orEmpty(info->name),        orEmpty(info->description),   static_cast<double>(info->sample_spec.rate),
        info->sample_spec.channels, propertiesOf(info->proplist), std::nullopt};
    query->devices.push_back(std::move(device));
    query->monitors.push_back(orEmpty(info->monitor_source_name));
}

struct SetDefaultOutcome {
    // The status starts as an error, so a callback that never runs cannot look like success.
    int status = PA_ERR_UNKNOWN;
};

void onSetDefault(pa_context* c, int success, void* userdata) {
    auto* out = static_cast<SetDefaultOutcome*>(userdata);
    out->status = success ? 0 : pa_context_errno(c);
    // A failure with no recorded errno still comes back non-zero, so 0 means only success.
    if (!success && out->status == 0) out->status = PA_ERR_UNKNOWN;
}

class PulsePlatform : public AudioPlatform {
  public:
    MicrophoneAccess microphoneAccess() override { return MicrophoneAccess::allowed; }

    Outcome<DeviceList> inputDevices() override {
        if (auto done = connection_->ensureConnected(); !done.ok())
            return Outcome<DeviceList>::failure(done.error());
        LoopLock lock(connection_->loop());
        ServerDefaults defaults;
        // The defaults and the list are read under one lock hold. The returned default may name a
        // device that is not in the list, for example a monitor set as the default source, which
        // onSource skips.
        if (auto done = queryDefaults(defaults); !done.ok())
            return Outcome<DeviceList>::failure(done.error());
        ListQuery query;
        pa_operation* op = pa_context_get_source_info_list(connection_->context(), &onSource, &query);
        if (auto done = connection_->waitOperation(op, kOperationTimeout); !done.ok())
            return Outcome<DeviceList>::failure(done.error());
        // A list that failed partway is an error, not a partial list.
        if (query.failed) return Outcome<DeviceList>::failure(connection_->lastError());
        return Outcome<DeviceList>::success({std::move(query.devices), defaults.source});
    }

    Outcome<DeviceList> outputDevices() override {
        auto sinks = querySinks();
        if (!sinks.ok()) return Outcome<DeviceList>::failure(sinks.error());
        return Outcome<DeviceList>::success(
            {std::move(sinks.value().first.devices), sinks.value().second.sink});
    }

    // Returns 0 on success or a PulseAudio error code. A failed connect maps to a refused
    // connection, and any failed wait, including an interrupt or a dead context, maps to a
    // timeout.
    int setDefaultOutput(const std::string& id) override {
        if (!connection_->ensureConnected().ok()) return PA_ERR_CONNECTIONREFUSED;
        LoopLock lock(connection_->loop());
        SetDefaultOutcome outcome;
        pa_operation* op =
            pa_context_set_default_sink(connection_->context(), id.c_str(), &onSetDefault, &outcome);
        // A null operation means the request could not be issued.
        if (!op) return pa_context_errno(connection_->context());
        if (!connection_->waitOperation(op, kOperationTimeout).ok()) return PA_ERR_TIMEOUT;
        return outcome.status;
    }

    Outcome<std::string> defaultOutputMonitor() override {
        auto sinks = querySinks();
        if (!sinks.ok()) return Outcome<std::string>::failure(sinks.error());
        const auto& [query, defaults] = sinks.value();
        // An empty monitor name means there is no default output. That is a success, not a
        // failure.
        if (defaults.sink.empty()) return Outcome<std::string>::success("");
        for (std::size_t i = 0; i < query.devices.size(); ++i) {
            if (query.devices[i].id == defaults.sink) return Outcome<std::string>::success(query.monitors[i]);
        }
        // The server names a default output it does not list: there is none to record.
        return Outcome<std::string>::success("");
    }

    Outcome<std::unique_ptr<AudioStream>> microphoneStream(const DeviceInfo& device,
                                                           StreamHandlers handlers) override {
        // The microphone is always recorded as float32 at kRecordingRate. The device's channel
        // count is clamped to 1..PA_CHANNELS_MAX, so a device that reports 0 channels is opened
        // with 1.
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(kRecordingRate),
                            static_cast<uint8_t>(std::clamp<uint32_t>(device.channels, 1, PA_CHANNELS_MAX))};
        return makeStream(pulse::kMicrophoneStreamName, device.id, spec, std::move(handlers), false);
    }

    Outcome<std::unique_ptr<AudioStream>> systemStream(const std::string& monitor,
                                                       StreamHandlers handlers) override {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(kRecordingRate),
                            static_cast<uint8_t>(kSystemChannels)};
        // Only the system stream passes true, which makes it follow the default output.
        return makeStream(pulse::kSystemStreamName, monitor, spec, std::move(handlers), true);
    }

    void interrupt() override {
        // reconnect() reads interrupted_ under the same mutex, so once this has run no new
        // connection is swapped in, and the current one is the one that gets interrupted.
        std::lock_guard guard(connectionMutex_);
        interrupted_ = true;
        connection_->interrupt();
    }

    void setServerLostHandler(ServerLostHandler handler) override {
        std::lock_guard guard(lostMutex_);
        lostHandler_ = std::move(handler);
    }

    // A lost context cannot connect again: a new connection replaces it, the old one's loop thread ending
    // with it.
    Outcome<Nothing> reconnect() override {
        // The new connection is built before the mutex is taken, so the swap is short. It is
        // simply discarded if the platform was interrupted.
        auto fresh = newConnection();
        std::unique_ptr<PulseConnection> old;
        {
            std::lock_guard guard(connectionMutex_);
            if (interrupted_) return Outcome<Nothing>::failure("interrupted");
            old = std::exchange(connection_, std::move(fresh));
        }
        // Destroying the old connection stops its loop thread, which can block, so it happens
        // after the mutex that interrupt() needs is released.
        old.reset();
        // The new connection connects here, and its outcome is cached as in ensureConnected().
        return connection_->ensureConnected();
    }

  private:
    std::unique_ptr<PulseConnection> newConnection() {
        // Runs on the connection's loop thread. lostMutex_ keeps it from racing
        // setServerLostHandler().
        return std::make_unique<PulseConnection>([this](const std::string& error) {
            std::lock_guard guard(lostMutex_);
            if (lostHandler_) lostHandler_(error);
        });
    }

    using SinkQuery = std::pair<ListQuery, ServerDefaults>;

    // Loop locked.
    Outcome<Nothing> queryDefaults(ServerDefaults& defaults) {
        // The loop lock must already be held.
        pa_operation* op = pa_context_get_server_info(connection_->context(), &onServerDefaults, &defaults);
        return connection_->waitOperation(op, kOperationTimeout);
    }

    // The defaults and the sink list come from one lock hold, so the default sink is matched
    // against the same snapshot of the list.
    Outcome<SinkQuery> querySinks() {
        if (auto done = connection_->ensureConnected(); !done.ok())
            return Outcome<SinkQuery>::failure(done.error());
        LoopLock lock(connection_->loop());
        SinkQuery out;
        if (auto done = queryDefaults(out.second); !done.ok())
            return Outcome<SinkQuery>::failure(done.error());
        pa_operation* op = pa_context_get_sink_info_list(connection_->context(), &onSink, &out.first);
        if (auto done = connection_->waitOperation(op, kOperationTimeout); !done.ok())
            return Outcome<SinkQuery>::failure(done.error());
        if (out.first.failed) return Outcome<SinkQuery>::failure(connection_->lastError());
        return Outcome<SinkQuery>::success(std::move(out));
    }

    Outcome<std::unique_ptr<AudioStream>> makeStream(const char* name, const std::string& source,
                                                     pa_sample_spec spec, StreamHandlers handlers,
                                                     bool followDefault) {
        using StreamResult = Outcome<std::unique_ptr<AudioStream>>;
        if (auto done = connection_->ensureConnected(); !done.ok())
            return StreamResult::failure(done.error());
        // The stream keeps a reference to the current connection, so the stream must not outlive
        // that connection.
        auto stream = std::make_unique<PulseRecordStream>(*connection_, name, source, spec,
                                                          std::move(handlers), followDefault);
        // create() only builds the pa_stream; recording begins with the stream's start().
        if (auto done = stream->create(); !done.ok()) return StreamResult::failure(done.error());
        return StreamResult::success(std::move(stream));
    }

    // Replaced only by reconnect(), on the thread that makes every other call; interrupt() may come from any
    // thread, hence the mutex around the swap.
    std::mutex connectionMutex_;
    bool interrupted_ = false;  // under connectionMutex_
    std::mutex lostMutex_;      // guards lostHandler_
    ServerLostHandler lostHandler_;
    // Members are constructed in declaration order, so the mutexes and handler that
    // newConnection()'s lambda uses exist before connection_ does. In reverse order, connection_
    // is destroyed first, ending its loop thread before they go.
    std::unique_ptr<PulseConnection> connection_ = newConnection();
};

}  // namespace

// Each call builds a separate platform with its own connection, which connects only on first use.
std::unique_ptr<AudioPlatform> makePulsePlatform() {
    return std::make_unique<PulsePlatform>();
}

}  // namespace lumra::platform
