/*
 * Implements AudioPlatform as a scripted fake for tests: its answers come from the FakeScript, and
 * tests push buffers, stream endings and server loss through extra methods. Each created stream
 * shares a StreamState with the platform, which keeps only the latest microphone and system
 * stream. A recursive mutex guards this state and stays held while handlers run, so a handler can
 * call back into the platform on the same thread and a stop cannot overlap a delivery.
 */
#include "platform/fake/fake_platform.h"

namespace lumra::platform {

// Shared by a FakeStream and the platform: running gates deliveries and endings, and stopped
// records that stop() was called, including from the destructor.
struct FakePlatform::StreamState {
    std::string source;
    StreamHandlers handlers;
    std::optional<std::string> startError;
    bool running = false;
    bool stopped = false;
};

namespace {

class FakeStream : public AudioStream {
  public:
    FakeStream(std::shared_ptr<FakePlatform::StreamState> state, std::recursive_mutex& delivery)
        : state_(std::move(state)), delivery_(delivery) {}
    // Destroying the stream stops it, so micStopped and systemStopped report true once a test
    // drops it.
    ~FakeStream() override { stop(); }

    Outcome<Nothing> start() override {
        std::lock_guard lock(delivery_);
        // A scripted start error leaves running false, so later deliveries and endings on this
        // stream are refused.
        if (state_->startError) return Outcome<Nothing>::failure(*state_->startError);
        state_->running = true;
        return succeeded();
    }
    void stop() override {
        std::lock_guard lock(delivery_);
        state_->running = false;
        state_->stopped = true;
    }

  private:
    std::shared_ptr<FakePlatform::StreamState> state_;
    std::recursive_mutex& delivery_;
};

}  // namespace

FakePlatform::FakePlatform(FakeScript script) : script_(std::move(script)) {}
FakePlatform::~FakePlatform() = default;

MicrophoneAccess FakePlatform::microphoneAccess() {
    return script_.microphoneAccess;
}

Outcome<DeviceList> FakePlatform::inputDevices() {
    std::lock_guard lock(delivery_);
    if (script_.listError) return Outcome<DeviceList>::failure(*script_.listError);
    return Outcome<DeviceList>::success(script_.inputs);
}

Outcome<DeviceList> FakePlatform::outputDevices() {
    if (script_.listError) return Outcome<DeviceList>::failure(*script_.listError);
    return Outcome<DeviceList>::success(script_.outputs);
}

int FakePlatform::setDefaultOutput(const std::string& id) {
    std::lock_guard lock(delivery_);
    defaultOutputRequests_.push_back(id);
    return script_.setDefaultStatus;
}

Outcome<std::string> FakePlatform::defaultOutputMonitor() {
    std::lock_guard lock(delivery_);
    if (script_.monitorError) return Outcome<std::string>::failure(*script_.monitorError);
    return Outcome<std::string>::success(script_.monitor.value_or(""));
}

Outcome<std::unique_ptr<AudioStream>> FakePlatform::microphoneStream(const DeviceInfo& device,
                                                                     StreamHandlers handlers) {
    if (script_.micCreateError)
        return Outcome<std::unique_ptr<AudioStream>>::failure(*script_.micCreateError);
    std::lock_guard lock(delivery_);
    // Replaces any earlier microphone state; an older FakeStream keeps its own state, but
    // deliverMic reaches only the new one.
    mic_ = std::make_shared<StreamState>(StreamState{device.id, std::move(handlers), script_.micStartError});
    return Outcome<std::unique_ptr<AudioStream>>::success(std::make_unique<FakeStream>(mic_, delivery_));
}

Outcome<std::unique_ptr<AudioStream>> FakePlatform::systemStream(const std::string& monitor,
                                                                 StreamHandlers handlers) {
    if (script_.systemCreateError)
        return Outcome<std::unique_ptr<AudioStream>>::failure(*script_.systemCreateError);
    std::lock_guard lock(delivery_);
    system_ =
        std::make_shared<StreamState>(StreamState{monitor, std::move(handlers), script_.systemStartError});
    return Outcome<std::unique_ptr<AudioStream>>::success(std::make_unique<FakeStream>(system_, delivery_));
}

bool FakePlatform::deliver(const std::shared_ptr<StreamState>& stream, const SampleBuffer& buffer) {
    std::lock_guard lock(delivery_);
    // False when no stream was opened or it is not running, so a test can tell whether a buffer
    // was taken.
    if (!stream || !stream->running) return false;
    if (stream->handlers.onBuffer) stream->handlers.onBuffer(buffer);
    return true;
}

bool FakePlatform::end(const std::shared_ptr<StreamState>& stream, const std::string& error) {
    std::lock_guard lock(delivery_);
    if (!stream || !stream->running) return false;
    // running is cleared before onStop runs, so a delivery or a second end from inside the handler
    // is refused and onStop fires at most once.
    stream->running = false;
    if (stream->handlers.onStop) stream->handlers.onStop(error);
    return true;
}

void FakePlatform::interrupt() {
    std::lock_guard lock(delivery_);
    interrupted_ = true;
}

void FakePlatform::setServerLostHandler(ServerLostHandler handler) {
    std::lock_guard lock(delivery_);
    lostHandler_ = std::move(handler);
}

Outcome<Nothing> FakePlatform::reconnect() {
    std::lock_guard lock(delivery_);
    ++reconnectAttempts_;
    // Every attempt is counted, failed ones included; an interrupt fails the call even when the
    // server is back.
    if (interrupted_) return Outcome<Nothing>::failure("interrupted");
    if (!serverUp_) return Outcome<Nothing>::failure("Connection refused");
    return succeeded();
}

void FakePlatform::loseServer(const std::string& error) {
    std::lock_guard lock(delivery_);
    serverUp_ = false;
    // Streams end before the lost-server handler hears of it, so every stream has ended by then;
    // serverUp_ false makes reconnect fail until serverBack.
    end(system_, error);
    end(mic_, error);
    if (lostHandler_) lostHandler_(error);
}

void FakePlatform::serverBack(std::optional<DeviceList> inputs) {
    std::lock_guard lock(delivery_);
    // An absent list keeps the old inputs, so a test can bring the server back with the same or
    // with different devices.
    if (inputs) script_.inputs = std::move(*inputs);
    serverUp_ = true;
}

void FakePlatform::setMonitor(std::optional<std::string> monitor) {
    std::lock_guard lock(delivery_);
    script_.monitor = std::move(monitor);
}

int FakePlatform::reconnectAttempts() const {
    std::lock_guard lock(delivery_);
    return reconnectAttempts_;
}

bool FakePlatform::deliverMic(const SampleBuffer& buffer) {
    return deliver(mic_, buffer);
}
bool FakePlatform::deliverSystem(const SampleBuffer& buffer) {
    return deliver(system_, buffer);
}
bool FakePlatform::endSystem(const std::string& error) {
    return end(system_, error);
}
bool FakePlatform::endMic(const std::string& error) {
    return end(mic_, error);
}

std::optional<std::string> FakePlatform::openedMicId() const {
    std::lock_guard lock(delivery_);
    if (!mic_) return std::nullopt;
    return mic_->source;
}

std::optional<std::string> FakePlatform::openedMonitor() const {
    std::lock_guard lock(delivery_);
    if (!system_) return std::nullopt;
    return system_->source;
}

std::vector<std::string> FakePlatform::defaultOutputRequests() const {
    std::lock_guard lock(delivery_);
    return defaultOutputRequests_;
}

bool FakePlatform::micStopped() const {
    std::lock_guard lock(delivery_);
    return mic_ && mic_->stopped;
}

bool FakePlatform::systemStopped() const {
    std::lock_guard lock(delivery_);
    return system_ && system_->stopped;
}

OwnedSampleBuffer interleavedFloatBuffer(const std::vector<float>& samples, uint32_t channels, double rate) {
    OwnedSampleBuffer out;
    // The samples are copied into the returned object and the block is heap-allocated, so
    // view.blocks still points at valid memory after the OwnedSampleBuffer is moved.
    out.samples = samples;
    out.block =
        std::make_unique<SampleBlock>(SampleBlock{out.samples.data(), out.samples.size() * sizeof(float)});
    out.view.format = {rate, SampleEncoding::floatingPoint, 32, channels, false};
    // Frames are samples divided by channels, truncated: 5 samples at 2 channels give 2 frames,
    // and zero channels give zero frames.
    out.view.frameCount = channels ? samples.size() / channels : 0;
    out.view.blocks = {out.block.get(), 1};
    return out;
}

}  // namespace lumra::platform
