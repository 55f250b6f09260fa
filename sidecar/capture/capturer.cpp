#include "capture/capturer.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "capture/extract_mono.h"
#include "core/log.h"
#include "devices/default_mic.h"

namespace lumra {

namespace {
// A start offset beyond this is no set-up delay but a clock fault: the sources are then not aligned.
constexpr double kMaxAlignSeconds = 60.0;
constexpr double kReservedSeconds = 3600.0;
constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;

// Address space for an hour of samples, taken once: the memory is only committed as it fills, and the track
// is never copied into a larger buffer (which would stall the delivery thread and touch twice the memory)
// before the hour is up.
void reserveForAnHour(std::vector<float>& samples, double rate) {
    try {
        samples.reserve(static_cast<std::size_t>(rate * kReservedSeconds));
    } catch (const std::bad_alloc&) {
        // A system that refuses the address space up front still grows the buffer as needed.
        return;
    }
    // Huge pages where the system offers them: one page fault per 2 MiB filled instead of one per 4 KiB.
    auto begin = reinterpret_cast<std::uintptr_t>(samples.data());
    auto end = begin + samples.capacity() * sizeof(float);
    begin = (begin + kHugePage - 1) / kHugePage * kHugePage;
    end = end / kHugePage * kHugePage;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
}  // namespace

Capturer::Capturer(platform::AudioPlatform& platform, std::string outPath, bool system, bool mic,
                   std::optional<std::string> micDeviceUID, bool echoCancel, bool enhancedEcho)
    : platform_(platform),
      outPath_(std::move(outPath)),
      wantSystem_(system),
      wantMic_(mic),
      micDeviceUID_(std::move(micDeviceUID)),
      wantEchoCancel_(echoCancel),
      enhancedEcho_(enhancedEcho) {}

Capturer::~Capturer() {
    platform_.interrupt();
    if (systemSetUp_.joinable()) systemSetUp_.join();
    // Streams go first: their handlers point into this object.
    stream_.reset();
    micSession_.reset();
}

void Capturer::start() {
    if (!wantMic_ && !wantSystem_) fail("no sources selected");
    if (wantMic_) startMic();
    if (wantSystem_) startSystem();
}

bool Capturer::isFinished() const {
    std::lock_guard guard(lock_);
    return finished_;
}

void Capturer::startMic() {
    int status = platform_.microphoneAuthorization();
    if (status != platform::kMicAuthorized) {
        logErr("[WARN] microphone access not authorized (status " + std::to_string(status) + ")");
        return;
    }
    configureMic();
}

void Capturer::configureMic() {
    std::optional<platform::DeviceInfo> device;
    if (micDeviceUID_ && !micDeviceUID_->empty()) {
        auto inputs = platform_.inputDevices();
        if (inputs.ok()) {
            for (const auto& candidate : inputs.value().devices) {
                if (candidate.id == *micDeviceUID_) device = candidate;
            }
        }
        if (!device) {
            device = defaultMicDevice(platform_);
            logErr("[WARN] mic device '" + *micDeviceUID_ + "' not found; using default");
        }
    } else {
        device = defaultMicDevice(platform_);
    }
    if (!device) {
        logErr("[WARN] no microphone device available");
        return;
    }
    platform::StreamHandlers handlers{
        [this](const platform::SampleBuffer& buffer) { intake(buffer, mic_, sys_); },
        [](const std::string& error) { logErr("[WARN] mic stream stopped: " + error); }};
    auto session = platform_.microphoneStream(*device, std::move(handlers));
    if (!session.ok()) {
        logErr("[WARN] mic input: " + session.error());
        return;
    }
    if (auto started = session.value()->start(); !started.ok()) {
        logErr("[WARN] mic input: " + started.error());
        return;
    }
    micSession_ = std::move(session).value();
    logErr("mic capture started: " + device->name);
}

void Capturer::startSystem() {
    systemSetUp_ = std::thread([this] { setUpSystem(); });
}

// On the set-up thread. A stop that comes in meanwhile interrupts the platform's waits; the steps then end
// quietly, since the recording is over anyway.
void Capturer::setUpSystem() {
    auto monitor = platform_.defaultOutputMonitor();
    if (isFinished()) return;
    if (!monitor.ok()) {
        logErr("[WARN] shareable content: " + monitor.error() + " — system audio disabled.");
        return;
    }
    if (monitor.value().empty()) {
        logErr("[WARN] no display; system audio disabled");
        return;
    }
    platform::StreamHandlers handlers{
        [this](const platform::SampleBuffer& buffer) { intake(buffer, sys_, mic_); },
        [](const std::string& error) { logErr("[WARN] system stream stopped: " + error); }};
    auto stream = platform_.systemStream(monitor.value(), std::move(handlers));
    if (!stream.ok()) {
        logErr("[WARN] addStreamOutput: " + stream.error());
        return;
    }
    stream_ = std::move(stream).value();
    auto started = stream_->start();
    if (isFinished()) return;
    if (!started.ok()) {
        logErr("[WARN] startCapture: " + started.error());
        return;
    }
    logErr("system capture started");
}

// On the platform's delivery thread, one buffer at a time.
void Capturer::intake(const platform::SampleBuffer& buffer, Source& source, const Source& other) {
    if (buffer.frameCount < 1 || buffer.format.sampleRate <= 0) return;
    if (!source.logged) {
        source.logged = true;
        logErr(formatDescription(buffer.format, source.label));
    }
    std::vector<float> mono = extractMono(buffer, source.label);
    if (mono.empty()) return;
    // The two sources start delivering at different moments (up to seconds apart); the later one begins
    // with silence for the difference so that both tracks share one timeline.
    std::size_t lead = 0;
    if (!source.startTime && buffer.captureTime) {
        source.startTime = buffer.captureTime;
        if (other.startTime) {
            double offset = *buffer.captureTime - *other.startTime;
            if (offset > 0 && offset < kMaxAlignSeconds) {
                lead = static_cast<std::size_t>(offset * buffer.format.sampleRate);
            }
        }
    }
    std::lock_guard guard(lock_);
    if (source.samples->capacity() == 0) reserveForAnHour(*source.samples, buffer.format.sampleRate);
    *source.rate = buffer.format.sampleRate;
    source.samples->insert(source.samples->end(), lead, 0.0f);
    source.samples->insert(source.samples->end(), mono.begin(), mono.end());
}

bool Capturer::finishAndExit() {
    {
        std::lock_guard guard(lock_);
        if (finished_) return false;
        finished_ = true;
    }
    // Pending set-up steps give up at once instead of waiting for the server.
    platform_.interrupt();
    if (micSession_) micSession_->stop();
    if (systemSetUp_.joinable()) systemSetUp_.join();
    if (stream_) stream_->stop();

    CapturedAudio audio;
    {
        // Moved, not copied: the session never records again, and a long recording must not exist twice.
        std::lock_guard guard(lock_);
        audio.sys = std::move(sysSamples_);
        audio.mic = std::move(micSamples_);
        audio.sysRate = sysRate_;
        audio.micRate = micRate_;
    }
    runFinishPipeline(std::move(audio), outPath_, wantEchoCancel_, enhancedEcho_);
    return true;
}

CapturedAudio Capturer::snapshot() const {
    std::lock_guard guard(lock_);
    return {sysSamples_, micSamples_, sysRate_, micRate_};
}

}  // namespace lumra
