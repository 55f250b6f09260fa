/*
 * Records one PulseAudio source and passes float32 buffers to StreamHandlers on the loop thread.
 * create() builds the pa_stream, and start() connects it and waits until it is ready. A stream
 * that follows the default output also reacts to server events and to a repeating timer check by
 * calling retarget(). retarget() opens a short-lived probe context, asks it for the default sink
 * and its monitor, and switchTo() then records anew from that monitor. Time spent detached is
 * filled with silence on the next read, and stop() cancels the probe's pending operations so that
 * none of their callbacks run afterwards.
 */
#include "platform/pulse/pulse_record_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/pulse/pulse_identity.h"

namespace lumra::platform::pulse {

// The fragment size depends on the kind of stream: monitor streams use kMonitorFragmentUsec and
// inputs use kInputFragmentUsec.
PulseRecordStream::PulseRecordStream(PulseConnection& connection, std::string name, std::string source,
                                     pa_sample_spec spec, StreamHandlers handlers, bool followDefaultOutput)
    : connection_(connection),
      name_(std::move(name)),
      source_(std::move(source)),
      spec_(spec),
      fragmentUsec_(followDefaultOutput ? kMonitorFragmentUsec : kInputFragmentUsec),
      handlers_(std::move(handlers)),
      followDefaultOutput_(followDefaultOutput) {}

PulseRecordStream::~PulseRecordStream() {
    // Stopping here clears every callback that points at this object before it is freed.
    stop();
}

Outcome<Nothing> PulseRecordStream::create() {
    LoopLock lock(connection_.loop());
    if (!connection_.contextAlive()) return Outcome<Nothing>::failure(connection_.lastError());
    stream_ = newStream();
    if (!stream_) return Outcome<Nothing>::failure(connection_.lastError());
    return succeeded();
}

pa_stream* PulseRecordStream::newStream() {
    pa_channel_map map;
    // Builds the default channel map for the channel count, extended for counts that have no
    // standard layout.
    pa_channel_map_init_extend(&map, spec_.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_stream* s = pa_stream_new_with_proplist(connection_.context(), name_.c_str(), &spec_, &map,
                                               streamProperties().get());
    if (!s) return nullptr;
    // Both callbacks get this as userdata, which is why releaseStream() clears them before
    // releasing the stream.
    pa_stream_set_state_callback(s, &PulseRecordStream::onState, this);
    pa_stream_set_read_callback(s, &PulseRecordStream::onRead, this);
    return s;
}

bool PulseRecordStream::connectStream(const std::string& source) {
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    // Only fragsize is set, and -1 leaves the rest to the server. For instance, 10 ms of stereo
    // float32 at 48000 Hz is 480 frames of 8 bytes, so 3840 bytes.
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(fragmentUsec_, &spec_));
    // No automatic timing updates: they cost a request and a wake-up several times a second, and the capture
    // time of a chunk is needed only roughly (to line the two sources up).
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    // checkAttached() measures a connect that is stuck creating from this moment.
    connectedAt_ = std::chrono::steady_clock::now();
    return pa_stream_connect_record(stream_, source.c_str(), &attr, flags) == 0;
}

Outcome<Nothing> PulseRecordStream::start() {
    LoopLock lock(connection_.loop());
    // A stopped stream cannot be started again, because stop() has released its pa_stream.
    if (!stream_ || stopped_) return Outcome<Nothing>::failure("stream not created");
    if (!connectStream(source_)) return Outcome<Nothing>::failure(connection_.lastError());
    pa_stream* s = stream_;
    auto ready = connection_.wait(
        [s] {
            auto state = pa_stream_get_state(s);
            // The wait ends on ready, or at once on failed or terminated, so a refused source does
            // not wait out the deadline.
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        kOperationTimeout);
    if (!ready.ok()) return ready;
    if (pa_stream_get_state(s) != PA_STREAM_READY) return Outcome<Nothing>::failure(connection_.lastError());
    // From here on, onState() treats a failed stream as a stop to report; before this, start()
    // reports failures itself.
    started_ = true;
    if (followDefaultOutput_) {
        // The listener is removed in stop().
        listenerId_ = connection_.addServerChangeListener([this] { retarget(); });
        // The default may have changed between the lookup of the monitor and now.
        retarget();
        // Events alone do not do: PipeWire's Pulse server does not always send one.
        armReattachCheck();
    }
    return succeeded();
}

void PulseRecordStream::stop() {
    if (!connection_.loop()) return;
    LoopLock lock(connection_.loop());
    // Repeated calls do nothing, so stop() may be called both explicitly and by the destructor.
    if (stopped_) return;
    stopped_ = true;
    // The event sources that call retarget() go first, then the probe. Then the pending operations
    // are cancelled so that their callbacks, which hold this, never run. The stream is released
    // last.
    if (listenerId_) connection_.removeServerChangeListener(listenerId_);
    if (reattachCheck_) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection_.loop());
        api->time_free(reattachCheck_);
        reattachCheck_ = nullptr;
    }
    endProbe();
    for (pa_operation* op : operations_) {
        pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    operations_.clear();
    releaseStream();
}

void PulseRecordStream::releaseStream() {
    if (!stream_) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    // Only a stream still in a good state is disconnected; an unconnected or failed one is just
    // released.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseRecordStream::reportStop(const std::string& error) {
    // The stop is reported at most once, and never after stop(), because then the owner has asked
    // for it.
    if (stopReported_ || stopped_) return;
    stopReported_ = true;
    if (handlers_.onStop) handlers_.onStop(error);
}

void PulseRecordStream::onState(pa_stream* s, void* self) {
    auto* stream = static_cast<PulseRecordStream*>(self);
    pa_threaded_mainloop_signal(stream->connection_.loop(), 0);
    // Only the failure of a started, running stream is handled here; every other state change just
    // wakes waiters.
    if (stream->stopped_ || !stream->started_ || pa_stream_get_state(s) != PA_STREAM_FAILED) return;
    if (!stream->connection_.contextAlive()) {
        stream->reportStop(stream->connection_.lastError());
        return;
    }
    if (!stream->followDefaultOutput_) {
        stream->reportStop(stream->connection_.lastError());
        return;
    }
    // Our output went away: the server killed the stream instead of moving it onto a microphone.
    stream->lostOutput_ = stream->output_.name.empty() ? stream->source_ : stream->output_.name;
    stream->releaseStream();
    // Marks the start of the gap that padGap() will fill with silence.
    stream->detachedAt_ = std::chrono::steady_clock::now();
    // With source_ cleared, onSinkInfo() switches even if the default monitor turns out to be the
    // same one.
    stream->source_.clear();
    stream->retarget();
}

void PulseRecordStream::pruneOperations() {
    // Finished operations are released, so operations_ does not grow with every retarget.
    std::erase_if(operations_, [](pa_operation* op) {
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) return false;
        pa_operation_unref(op);
        return true;
    });
}

void PulseRecordStream::retarget() {
    // Does nothing after a stop, after a reported stop, or on a dead context.
    if (stopped_ || stopReported_ || !connection_.contextAlive()) return;
    pruneOperations();
    // Asked over a connection of its own: PipeWire's Pulse server can keep telling a long-lived connection
    // an outdated default output (or none) while a new connection hears the current one.
    endProbe();
    probe_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(connection_.loop()), kApplicationName,
                                          clientProperties().get());
    if (!probe_) return;
    // The probe's only callback. The probe stays open until the next retarget() or stop().
    pa_context_set_state_callback(probe_, &PulseRecordStream::onProbeState, this);
    // If the probe cannot connect it is dropped, and the stream stays as it is until the next
    // check.
    if (pa_context_connect(probe_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) endProbe();
}

void PulseRecordStream::endProbe() {
    if (!probe_) return;
    pa_context_set_state_callback(probe_, nullptr, nullptr);
    pa_context_disconnect(probe_);
    pa_context_unref(probe_);
    probe_ = nullptr;
}

void PulseRecordStream::onProbeState(pa_context* c, void* self) {
    auto* stream = static_cast<PulseRecordStream*>(self);
    // Any state other than ready is ignored, including failure, so a probe that fails simply
    // produces no switch.
    if (stream->stopped_ || pa_context_get_state(c) != PA_CONTEXT_READY) return;
    pa_operation* op = pa_context_get_server_info(c, &PulseRecordStream::onServerInfo, self);
    // The operation is kept so that stop() can cancel it, since its callback gets this.
    if (op) stream->operations_.push_back(op);
}

void PulseRecordStream::armReattachCheck() {
    // Only one timer is pending at a time. pa_context_rttime_new() uses the monotonic clock,
    // kReattachCheckUsec from now.
    if (reattachCheck_ || stopped_) return;
    reattachCheck_ = pa_context_rttime_new(connection_.context(), pa_rtclock_now() + kReattachCheckUsec,
                                           &PulseRecordStream::onReattachCheck, this);
}

void PulseRecordStream::onReattachCheck(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                                        void* self) {
    auto* stream = static_cast<PulseRecordStream*>(self);
    // The event fires once, frees itself and clears the pointer, so checkAttached() can arm the
    // next one.
    api->time_free(event);
    stream->reattachCheck_ = nullptr;
    stream->checkAttached();
}

void PulseRecordStream::checkAttached() {
    if (stopped_ || stopReported_ || !connection_.contextAlive()) return;
    // The timer is re-armed first, so checks keep repeating while the stream runs, whatever
    // happens below.
    armReattachCheck();
    const pa_stream_state_t state = stream_ ? pa_stream_get_state(stream_) : PA_STREAM_UNCONNECTED;
    // A stream still creating gets kReattachTimeout from connectedAt_ before it counts as stuck.
    if (state == PA_STREAM_CREATING && std::chrono::steady_clock::now() - connectedAt_ < kReattachTimeout)
        return;
    if (stream_ && state != PA_STREAM_READY) {
        releaseStream();
        // An earlier detach time is kept; otherwise the gap is counted from the connect that never
        // became ready.
        if (!detachedAt_) detachedAt_ = connectedAt_;
        // With source_ cleared, the next reply reconnects to the monitor even if it is unchanged.
        source_.clear();
    }
    // This runs on every check, so a default-output change without an event is still noticed
    // within one interval.
    retarget();
}

void PulseRecordStream::onServerInfo(pa_context* c, const pa_server_info* info, void* self) {
    auto* stream = static_cast<PulseRecordStream*>(self);
    // PipeWire's Pulse server answers its placeholder name while it knows no default output.
    if (stream->stopped_ || !info || !info->default_sink_name || !*info->default_sink_name ||
        std::strcmp(info->default_sink_name, "@DEFAULT_SINK@") == 0)
        return;
    pa_operation* op =
        pa_context_get_sink_info_by_name(c, info->default_sink_name, &PulseRecordStream::onSinkInfo, self);
    if (op) stream->operations_.push_back(op);
}

void PulseRecordStream::onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* stream = static_cast<PulseRecordStream*>(self);
    if (eol != 0 || !info || stream->stopped_ || !info->monitor_source_name) return;
    std::string monitor = info->monitor_source_name;
    // When the stream is still alive on this same monitor, only the output's name and description
    // are refreshed.
    if (stream->stream_ && monitor == stream->source_) {
        stream->output_ = {info->name ? info->name : "", info->description ? info->description : ""};
        return;
    }
    stream->switchTo(monitor);
    // output_ is updated after the switch, so padGap() on the next read reports the new output.
    stream->output_ = {info->name ? info->name : "", info->description ? info->description : ""};
}

void PulseRecordStream::switchTo(const std::string& monitor) {
    // A stream that may not be moved cannot follow the default by a move: record anew from the new monitor.
    if (stream_) {
        releaseStream();
        // The gap runs from this release until the new stream's first data.
        detachedAt_ = std::chrono::steady_clock::now();
    }
    stream_ = newStream();
    if (!stream_) {
        // After a reported stop, retarget() and checkAttached() do nothing, so the stream stays
        // ended.
        reportStop(connection_.lastError());
        return;
    }
    source_ = monitor;
    if (!connectStream(monitor)) {
        releaseStream();
        reportStop(connection_.lastError());
    }
}

// Runs on every read but acts only after a detach, and it uses detachedAt_ only once. For example,
// a 0.5 s gap at 48000 Hz stereo float32 is 24000 frames of 8 bytes, so 192000 bytes. With 38400
// bytes already arrived, 153600 bytes of silence are delivered. A gap of zero or less, or one over
// kMaxPaddedGapSeconds, gets no padding.
void PulseRecordStream::padGap(std::size_t arrivingBytes) {
    if (!detachedAt_) return;
    double gapSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - *detachedAt_).count();
    detachedAt_.reset();
    std::size_t frameBytes = pa_frame_size(&spec_);
    const bool padded = gapSeconds > 0 && gapSeconds <= kMaxPaddedGapSeconds;
    auto gapBytes = padded ? static_cast<std::size_t>(gapSeconds * spec_.rate) * frameBytes : 0;
    // The data already arriving was captured inside the gap, so it is subtracted from the silence.
    std::size_t remaining = gapBytes > arrivingBytes ? gapBytes - arrivingBytes : 0;
    // Reported only when an output was lost, not on an ordinary switch. The seconds are the whole
    // frames of silence divided by the rate.
    if (lostOutput_ && handlers_.onFallback) {
        handlers_.onFallback({*lostOutput_, output_.id, output_.name,
                              static_cast<double>(remaining / frameBytes) / spec_.rate});
    }
    lostOutput_.reset();
    std::size_t chunk = pa_usec_to_bytes(fragmentUsec_, &spec_);
    while (remaining > 0) {
        std::size_t n = std::min(remaining, chunk);
        remaining -= n;
        // Each chunk's queuedAfter counts the silence and data still to come, so every chunk's
        // capture time falls before the next.
        deliver(nullptr, n, remaining + arrivingBytes);
    }
}

// Returns a steady_clock time in seconds: now, minus the stream's latency, minus the length of
// this chunk and of everything queued after it.
double PulseRecordStream::captureTimeOf(std::size_t bytes, std::size_t queuedAfter) const {
    double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    pa_usec_t latency = 0;
    int negative = 0;
    // An unknown or negative latency counts as 0.
    if (!stream_ || pa_stream_get_latency(stream_, &latency, &negative) < 0 || negative) latency = 0;
    // What is still queued behind this chunk was captured after it: a first read that finds a backlog is that
    // much older than its own length says.
    double duration = static_cast<double>((bytes + queuedAfter) / pa_frame_size(&spec_)) / spec_.rate;
    return now - static_cast<double>(latency) / PA_USEC_PER_SEC - duration;
}

void PulseRecordStream::deliver(const void* data, std::size_t bytes, std::size_t queuedAfter) {
    if (!data) {
        // The zero buffer grows to the largest chunk asked for and is reused. All-zero bytes are
        // 0.0 in float32.
        if (zeros_.size() < bytes) zeros_.assign(bytes, 0);
        data = zeros_.data();
    }
    const SampleBlock block{data, bytes};
    SampleBuffer buffer;
    buffer.format = {static_cast<double>(spec_.rate), SampleEncoding::floatingPoint, 32, spec_.channels,
                     false};
    buffer.frameCount = bytes / pa_frame_size(&spec_);
    // The block lives on this stack and points at memory that is only valid during the call, so
    // onBuffer must copy what it keeps.
    buffer.blocks = {&block, 1};
    buffer.captureTime = captureTimeOf(bytes, queuedAfter);
    if (handlers_.onBuffer) handlers_.onBuffer(buffer);
}

void PulseRecordStream::deliverReadError() {
    SampleBuffer buffer;
    buffer.format = {static_cast<double>(spec_.rate), SampleEncoding::floatingPoint, 32, spec_.channels,
                     false};
    buffer.frameCount = 1;
    // An error buffer carries the context's error text and one frame.
    buffer.readError = pa_strerror(pa_context_errno(connection_.context()));
    if (handlers_.onBuffer) handlers_.onBuffer(buffer);
}

void PulseRecordStream::onRead(pa_stream* s, std::size_t, void* self) {
    auto* stream = static_cast<PulseRecordStream*>(self);
    // Drains everything readable in one callback rather than one fragment per call.
    while (!stream->stopped_ && pa_stream_readable_size(s) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0) {
            stream->deliverReadError();
            break;
        }
        // An empty peek means nothing is buffered, and nothing may be dropped.
        if (bytes == 0) break;
        // The count includes this chunk, and the max keeps it at least as large as the chunk, so
        // queued - bytes cannot underflow.
        const std::size_t queued = std::max(pa_stream_readable_size(s), bytes);
        stream->padGap(queued);
        // A hole (no data for these bytes) is recorded as silence to keep the timeline.
        stream->deliver(data, bytes, queued - bytes);
        // Dropped only after delivery, because the peeked data is valid until the drop.
        pa_stream_drop(s);
    }
}

}  // namespace lumra::platform::pulse
