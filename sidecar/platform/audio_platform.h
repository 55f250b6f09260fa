// The narrow audio-platform interface the capture sidecar records and enumerates through: microphone
// access, capture devices and the default one, a microphone stream, a system-audio stream (what the
// default output plays), output devices, the default output and switching it.
//
// One implementation talks to the sound server (platform/pulse), another is an in-process fake driven by
// tests (platform/fake). Errors are values: an Outcome carries either a value or the server's error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumra/outcome.h"

namespace lumra::platform {

// How one sample of a delivered buffer is stored, in the sound server's terms (PulseAudio's sample formats,
// PipeWire's audio formats): its encoding and its width.
enum class SampleEncoding : uint8_t { floatingPoint, signedInteger, other };

struct SampleFormat {
    double sampleRate = 0;  // hertz
    SampleEncoding encoding = SampleEncoding::floatingPoint;
    uint32_t bitsPerSample = 0;
    uint32_t channels = 0;
    // One block per channel (PipeWire's planar layouts); otherwise one block with the channels interleaved
    // (what PulseAudio always delivers).
    bool planar = false;
};

// One block of sample memory: the whole interleaved data, or one channel's plane.
struct SampleBlock {
    const void* data = nullptr;  // may be null for a missing plane
    std::size_t byteSize = 0;
};

// One delivery of a stream. Valid only for the duration of the handler call; it owns nothing, so that a
// delivery costs no allocation.
struct SampleBuffer {
    SampleFormat format;
    std::size_t frameCount = 0;           // 0 makes the buffer unusable
    std::span<const SampleBlock> blocks;  // interleaved: one; planar: one per channel
    std::string_view readError;           // not empty: the server's data for this delivery could not be read
    // When the first frame was captured, seconds on the monotonic clock (steady_clock); absent if unknown.
    std::optional<double> captureTime;
};

// The port a device records from or plays to (a jack, the internal microphone).
struct DevicePort {
    std::string name;          // e.g. "analog-input-internal-mic"
    bool unavailable = false;  // the server knows nothing is plugged in there
};

struct DeviceInfo {
    std::string id;                                 // stable unique id (the sound server's name)
    std::string name;                               // what users see (the description)
    double sampleRate = 0;                          // inputs: native rate, hertz
    uint32_t channels = 0;                          // inputs: native channel count
    std::map<std::string, std::string> properties;  // e.g. device.bus, device.form_factor, device.api
    std::optional<DevicePort> activePort;           // absent when the device has no ports
};

struct DeviceList {
    std::vector<DeviceInfo> devices;
    std::string defaultId;  // "" when there is none
};

// Called on the platform's one delivery thread, one buffer at a time across all streams.
using BufferHandler = std::function<void(const SampleBuffer&)>;
// Called once when a started stream ends on its own (device gone, server gone), with the error text.
using StopHandler = std::function<void(const std::string& error)>;

// A stream that follows the default output went on recording from another output because the one it recorded
// went away: which one was lost, which one it records now, and how much silence stands for the time between.
struct DeviceFallback {
    std::string lostName;
    std::string id;  // of the output now recorded (an id of the output listing)
    std::string name;
    double silenceSeconds = 0;
};
// Called on the delivery thread just before the first buffer from the new output.
using FallbackHandler = std::function<void(const DeviceFallback&)>;

struct StreamHandlers {
    BufferHandler onBuffer;
    StopHandler onStop;
    FallbackHandler onFallback = {};
};

// Called once on the platform's delivery thread when the connection to the sound server is lost (the server
// quit, crashed or restarted), with the error text; every stream of that connection has ended (and told its
// StopHandler).
using ServerLostHandler = std::function<void(const std::string& error)>;

class AudioStream {
  public:
    virtual ~AudioStream() = default;
    // Blocks until the stream delivers or has failed; the error text on failure.
    virtual Outcome<Nothing> start() = 0;
    // Blocks until the stream is stopped; no handler runs after it returns.
    virtual void stop() = 0;
};

// Whether this process may record from microphones: the sound server itself never refuses, a sandbox's
// portal can.
enum class MicrophoneAccess { allowed, denied };

class AudioPlatform {
  public:
    virtual ~AudioPlatform() = default;

    virtual MicrophoneAccess microphoneAccess() = 0;
    // Capture devices that are real inputs (no monitors of outputs); default = the server's default input.
    virtual Outcome<DeviceList> inputDevices() = 0;
    // Output devices; default = the server's default output.
    virtual Outcome<DeviceList> outputDevices() = 0;
    // Makes the output with this id the default; 0 on success, else the server's error status.
    virtual int setDefaultOutput(const std::string& id) = 0;
    // The source that carries what the default output plays; "" when there is no default output.
    virtual Outcome<std::string> defaultOutputMonitor() = 0;
    // A stream from the device at kRecordingRate (the server converts the device's own rate) and the device's
    // channel count, float32 interleaved; not started.
    virtual Outcome<std::unique_ptr<AudioStream>> microphoneStream(const DeviceInfo& device,
                                                                   StreamHandlers handlers) = 0;
    // A stream of what the default output plays, kRecordingRate stereo float32, starting on `monitor` and
    // following the default output when it changes or disappears; not started.
    virtual Outcome<std::unique_ptr<AudioStream>> systemStream(const std::string& monitor,
                                                               StreamHandlers handlers) = 0;
    // Makes every pending and later blocking call return at once with an error (used when stopping).
    virtual void interrupt() = 0;

    // Who hears of a lost server; an empty handler (before its owner goes away) stops the reports. Safe to
    // call from any thread.
    virtual void setServerLostHandler(ServerLostHandler handler) = 0;
    // After a loss: connects to the server anew, so that devices can be listed and streams opened again.
    // Every stream of the lost connection must have been destroyed first. Fails at once when no server
    // answers, and after interrupt(). Not to be called at the same time as other calls, except interrupt().
    virtual Outcome<Nothing> reconnect() = 0;
};

// Every stream is opened at this rate, so that both tracks of a recording share it and no live source needs
// converting: the sound servers resample well.
constexpr double kRecordingRate = 48000.0;
constexpr uint32_t kSystemChannels = 2;

}  // namespace lumra::platform
