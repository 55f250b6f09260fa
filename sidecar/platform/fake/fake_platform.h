// An in-process audio platform for tests: devices, defaults and failures are scripted, and tests push buffers
// into the open streams. Deliveries are serialised, like the real platform's one delivery thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_platform.h"

namespace lumra::platform {

struct FakeScript {
    MicrophoneAccess microphoneAccess = MicrophoneAccess::allowed;
    DeviceList inputs;
    DeviceList outputs;
    std::optional<std::string> listError;     // every listing fails with it
    std::optional<std::string> monitorError;  // the lookup of the default output's monitor fails
    std::optional<std::string> monitor = "speakers.monitor";  // absent: no default output
    std::optional<std::string> micCreateError;
    std::optional<std::string> micStartError;
    std::optional<std::string> systemCreateError;
    std::optional<std::string> systemStartError;
    int setDefaultStatus = 0;
};

class FakePlatform : public AudioPlatform {
  public:
    explicit FakePlatform(FakeScript script = {});
    ~FakePlatform() override;

    MicrophoneAccess microphoneAccess() override;
    Outcome<DeviceList> inputDevices() override;
    Outcome<DeviceList> outputDevices() override;
    int setDefaultOutput(const std::string& id) override;
    Outcome<std::string> defaultOutputMonitor() override;
    Outcome<std::unique_ptr<AudioStream>> microphoneStream(const DeviceInfo& device,
                                                           StreamHandlers handlers) override;
    Outcome<std::unique_ptr<AudioStream>> systemStream(const std::string& monitor,
                                                       StreamHandlers handlers) override;
    void interrupt() override;
    void setServerLostHandler(ServerLostHandler handler) override;
    Outcome<Nothing> reconnect() override;

    // Test side. Each returns false when the stream is not running.
    bool deliverMic(const SampleBuffer& buffer);
    bool deliverSystem(const SampleBuffer& buffer);
    bool endSystem(const std::string& error);
    bool endMic(const std::string& error);
    // The server goes away: both streams end, then the lost-server handler hears of it; reconnecting fails
    // until serverBack(), which can also change the input devices the server then offers.
    void loseServer(const std::string& error);
    void serverBack(std::optional<DeviceList> inputs = std::nullopt);
    // The monitor of the default output from now on (absent: no default output).
    void setMonitor(std::optional<std::string> monitor);
    int reconnectAttempts() const;

    std::optional<std::string> openedMicId() const;
    std::optional<std::string> openedMonitor() const;
    std::vector<std::string> defaultOutputRequests() const;
    bool micStopped() const;
    bool systemStopped() const;

    struct StreamState;

  private:
    bool deliver(const std::shared_ptr<StreamState>& stream, const SampleBuffer& buffer);
    bool end(const std::shared_ptr<StreamState>& stream, const std::string& error);

    FakeScript script_;
    mutable std::recursive_mutex delivery_;  // one delivery at a time, like a serial queue
    std::shared_ptr<StreamState> mic_;
    std::shared_ptr<StreamState> system_;
    std::vector<std::string> defaultOutputRequests_;
    ServerLostHandler lostHandler_;
    bool serverUp_ = true;
    bool interrupted_ = false;
    int reconnectAttempts_ = 0;
};

// Builds a float32 interleaved buffer from frames (each frame `channels` values). Movable, not copyable: the
// view points into the heap memory it owns.
struct OwnedSampleBuffer {
    std::vector<float> samples;
    std::unique_ptr<SampleBlock> block;
    SampleBuffer view;
};
OwnedSampleBuffer interleavedFloatBuffer(const std::vector<float>& samples, uint32_t channels, double rate);

}  // namespace lumra::platform
