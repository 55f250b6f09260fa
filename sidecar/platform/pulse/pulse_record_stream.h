// A recording stream from one source of the sound server, delivering float32 interleaved buffers on the loop
// thread.
//
// Streams are created so that the server never moves them (a recorded output that disappears would otherwise
// be replaced by the default microphone). A stream that follows the default output instead re-attaches itself
// to the new default output's monitor when the default changes (asked at every change the server reports and
// once a second) or its output disappears, padding the gap with silence so that the recording keeps its
// timeline.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_platform.h"
#include "platform/pulse/pulse_connection.h"

namespace lumra::platform::pulse {

// 10-20 ms fragments for an output's monitor: with the server's default (about 2 s) the start of each new
// playback reaches the monitor as zeros.
constexpr pa_usec_t kMonitorFragmentUsec = 20 * PA_USEC_PER_MSEC;
// A microphone has no such effect: larger fragments mean fewer wake-ups.
constexpr pa_usec_t kInputFragmentUsec = 50 * PA_USEC_PER_MSEC;
// A re-attach gap longer than this is not padded (the clock jumped or the server stalled).
constexpr double kMaxPaddedGapSeconds = 10.0;
// How often a stream that follows the default output asks again which output is the default, besides when the
// server says it changed: PipeWire's Pulse server does not always say so (nor, to a connection it has served
// for a while, always tell the current default).
constexpr pa_usec_t kReattachCheckUsec = PA_USEC_PER_SEC;
// A new stream not recording after this long is made anew: a session manager may leave it unlinked.
constexpr auto kReattachTimeout = std::chrono::seconds(3);

class PulseRecordStream : public AudioStream {
  public:
    // `name` is what volume controls show for the stream.
    PulseRecordStream(PulseConnection& connection, std::string name, std::string source, pa_sample_spec spec,
                      StreamHandlers handlers, bool followDefaultOutput);
    ~PulseRecordStream() override;

    // Creates the server-side stream object.
    Outcome<Nothing> create();
    Outcome<Nothing> start() override;
    void stop() override;

  private:
    // All below run with the loop locked (on the loop thread, or under LoopLock).
    pa_stream* newStream();
    bool connectStream(const std::string& source);
    void releaseStream();
    void reportStop(const std::string& error);
    void retarget();
    void switchTo(const std::string& monitor);
    void endProbe();
    void armReattachCheck();
    void checkAttached();
    void pruneOperations();
    // `queuedAfter`: the bytes already waiting behind these.
    void deliver(const void* data, std::size_t bytes, std::size_t queuedAfter);
    void deliverReadError();
    void padGap(std::size_t arrivingBytes);
    // Estimated capture time of the first frame of a chunk of `bytes` just read, `queuedAfter` bytes waiting
    // behind it.
    double captureTimeOf(std::size_t bytes, std::size_t queuedAfter) const;

    static void onState(pa_stream* s, void* self);
    static void onRead(pa_stream* s, std::size_t bytes, void* self);
    static void onServerInfo(pa_context* c, const pa_server_info* info, void* self);
    static void onSinkInfo(pa_context* c, const pa_sink_info* info, int eol, void* self);
    static void onProbeState(pa_context* c, void* self);
    static void onReattachCheck(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                                void* self);

    PulseConnection& connection_;
    const std::string name_;
    std::string source_;  // the source currently recorded
    pa_sample_spec spec_;
    pa_usec_t fragmentUsec_;
    StreamHandlers handlers_;
    bool followDefaultOutput_;

    pa_stream* stream_ = nullptr;
    bool started_ = false;
    bool stopped_ = false;
    bool stopReported_ = false;
    int listenerId_ = 0;
    std::vector<pa_operation*> operations_;  // pending re-attach queries, cancelled at stop
    std::optional<std::chrono::steady_clock::time_point> detachedAt_;  // set while re-attaching
    std::chrono::steady_clock::time_point connectedAt_;                // of the current stream
    pa_time_event* reattachCheck_ = nullptr;                           // the next check of the default output
    pa_context* probe_ = nullptr;  // the connection that asks for the default output
    struct Output {
        std::string id, name;
    };
    Output output_;  // the output whose monitor is recorded, once known
    std::optional<std::string>
        lostOutput_;           // the name of the output that went away, until its successor records
    std::vector<char> zeros_;  // reused for holes and gap padding
};

}  // namespace lumra::platform::pulse
