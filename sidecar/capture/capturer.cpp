#include "capture/capturer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>

#include "capture/extract_mono.h"
#include "capture/journal_format.h"
#include "capture/journal_reader.h"
#include "core/format.h"
#include "core/log.h"
#include "devices/default_mic.h"
#include "lumra/recording_files.h"

namespace lumra {

namespace {
// How often the levels are reported.
constexpr auto kReportInterval = std::chrono::milliseconds(100);
// Retries after a lost server: a restart takes a second or two, and what is played once the server is back is
// recorded only from the moment we are, so it is asked for often (a refused connection costs next to
// nothing); after a long outage, twice a second.
constexpr auto kRetryInterval = std::chrono::milliseconds(50);
constexpr auto kLongOutage = std::chrono::seconds(10);
constexpr auto kLongOutageRetryInterval = std::chrono::milliseconds(500);
// A stream's end and its server's loss come as two reports: this long after the first, both are in.
constexpr auto kLossSettleTime = std::chrono::milliseconds(50);
// How often a recording whose microphone went away, with none to take its place, looks for one.
constexpr auto kMicLookInterval = std::chrono::milliseconds(1000);
// How long a server that is back may take to offer the devices recorded before.
constexpr auto kDeviceSettleTime = std::chrono::milliseconds(3000);
std::string fallbackLine(const char* label, const platform::DeviceFallback& f) {
    return formatString(
        "[WARN] fallback %s: \"%s\" went away; recording from \"%s\" (%s), %.2f s of silence filled", label,
        f.lostName.c_str(), f.name.c_str(), f.id.c_str(), f.silenceSeconds);
}
double secondsSince(std::chrono::steady_clock::time_point then) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count();
}
}  // namespace

Capturer::Capturer(platform::AudioPlatform& platform, CaptureParams params,
                   std::unique_ptr<SampleJournal> journal, std::function<void()> stopRequest)
    : platform_(platform),
      params_(std::move(params)),
      journal_(std::move(journal)),
      stopRequest_(std::move(stopRequest)) {
    journal_->setFailureHandler([this](const std::string& error, bool noSpace) {
        stopTaking(noSpace
                       ? "[WARN] disk full: stopped taking samples after %.1f s; finishing what was recorded"
                       : "[WARN] journal: " + error +
                             "; stopped taking samples after %.1f s; finishing what was recorded");
    });
}

Capturer::~Capturer() {
    diskWatch_.reset();
    platform_.setServerLostHandler({});
    platform_.interrupt();
    {
        std::lock_guard guard(serverMutex_);
        stopping_ = true;
    }
    serverWake_.notify_all();
    if (supervisor_.joinable()) supervisor_.join();
    stopReporting();
    // Streams go first: their handlers point into this object.
    stream_.reset();
    micSession_.reset();
}

void Capturer::start() {
    if (!params_.wantMic && !params_.wantSystem) fail("no sources selected");
    // Every source is opened at the recording's rate (the sound server converts).
    const double sysRate = params_.wantSystem ? platform::kRecordingRate : 0;
    const double micRate = params_.wantMic ? platform::kRecordingRate : 0;
    diskWatch_ = std::make_unique<DiskWatch>(folderOf(params_.outPath),
                                             DiskWatch::Recording{[this] {
                                                                      std::lock_guard guard(lock_);
                                                                      return keptSeconds();
                                                                  },
                                                                  sysRate, micRate},
                                             [this] { stopTaking("[WARN] disk full: "); });
    platform_.setServerLostHandler([this](const std::string& error) { onServerLost(error); });
    // The lines go out on a thread of their own: a parent slow to read them must not hold up the delivery.
    reporter_ = std::thread([this] { report(); });
    if (params_.wantMic) startMic();
    supervisor_ = std::thread([this] { supervise(); });
}

void Capturer::report() {
    std::unique_lock guard(reportMutex_);
    while (!reportWake_.wait_for(guard, kReportInterval, [this] { return reportStop_; })) {
        guard.unlock();
        for (const std::string& line : meter_.takeLines()) logErr(line);
        guard.lock();
    }
}

void Capturer::stopReporting() {
    {
        std::lock_guard guard(reportMutex_);
        reportStop_ = true;
    }
    reportWake_.notify_all();
    if (reporter_.joinable()) reporter_.join();
}

bool Capturer::isFinished() const {
    std::lock_guard guard(lock_);
    return finished_;
}

double Capturer::keptSeconds() const {
    return static_cast<double>(std::max(sys_.kept, mic_.kept)) / platform::kRecordingRate;
}

void Capturer::stopTaking(const std::string& why) {
    double seconds;
    {
        std::lock_guard guard(lock_);
        if (!taking_ || finished_) return;
        taking_ = false;
        seconds = keptSeconds();
    }
    logErr(why + formatString("stopped taking samples after %.1f s; finishing what was recorded", seconds));
    if (stopRequest_) stopRequest_();
}

void Capturer::startMic() {
    if (platform_.microphoneAccess() != platform::MicrophoneAccess::allowed) {
        logErr("[WARN] microphone permission denied");
        return;
    }
    configureMic();
}

std::optional<platform::DeviceInfo> Capturer::findInput(const std::string& id) {
    auto inputs = platform_.inputDevices();
    if (!inputs.ok()) return std::nullopt;
    for (const auto& candidate : inputs.value().devices) {
        if (candidate.id == id) return candidate;
    }
    return std::nullopt;
}

void Capturer::configureMic() {
    std::optional<platform::DeviceInfo> device;
    // After a lost server: the microphone recorded before, if the server offers it again.
    if (micId_) device = findInput(*micId_);
    if (device) {
        // The same microphone as before the loss: no choice to announce.
    } else if (const auto chosen = chosenMicrophone(params_.micDeviceUID)) {
        device = findInput(*chosen);
        if (!device) {
            device = defaultMicDevice(platform_);
            logErr("[WARN] mic device '" + *params_.micDeviceUID + "' not found; using default");
        }
    } else {
        device = defaultMicDevice(platform_);
    }
    if (!device) {
        logErr("[WARN] no microphone device available");
        return;
    }
    openMic(*device);
}

bool Capturer::openMic(const platform::DeviceInfo& device) {
    int generation = 0;
    {
        std::lock_guard guard(serverMutex_);
        generation = ++micGeneration_;
    }
    platform::StreamHandlers handlers{
        [this](const platform::SampleBuffer& buffer) { intake(buffer, mic_, sys_); },
        [this, generation](const std::string& error) {
            logErr("[WARN] mic stream stopped: " + error);
            onMicLost(generation);
        }};
    auto session = platform_.microphoneStream(device, std::move(handlers));
    if (!session.ok()) {
        logErr("[WARN] mic input: " + session.error());
        return false;
    }
    if (auto started = session.value()->start(); !started.ok()) {
        logErr("[WARN] mic input: " + started.error());
        return false;
    }
    micSession_ = std::move(session).value();
    micId_ = device.id;
    micName_ = device.name;
    logErr("mic capture started: " + device.name);
    return true;
}

// On the delivery thread: the microphone's stream ended on its own. Whether its device went away or the whole
// server did, supervise() finds out.
void Capturer::onMicLost(int generation) {
    {
        std::lock_guard guard(serverMutex_);
        // The end of a stream already replaced (after a lost server) is old news.
        if (generation != micGeneration_) return;
        micLost_ = true;
    }
    serverWake_.notify_all();
}

// On supervisor_: the microphone went away (unplugged) while the server stayed. The one the default rule
// picks now takes its place, and the time between is silence, so that the tracks keep one timeline; when
// there is none yet, it is looked for again until one appears.
bool Capturer::fallBackToAnotherMic() {
    if (micSession_) micSession_->stop();
    micSession_.reset();
    const std::string lost = micName_;
    bool told = false;
    for (;;) {
        {
            std::lock_guard guard(serverMutex_);
            if (stopping_) return false;
            // The whole server went: its reconnection opens the microphone again.
            if (lostError_) return true;
        }
        auto inputs = platform_.inputDevices();
        if (inputs.ok()) {
            if (auto device = defaultMicDevice(platform_)) {
                {
                    std::lock_guard guard(lock_);
                    mic_.resync = true;
                    mic_.fallback = Source::Fallback{lost, device->name, device->id};
                }
                if (openMic(*device)) return true;
            }
            if (!told) logErr("[WARN] no microphone device available; recording silence until one appears");
            told = true;
        }
        if (pauseUnlessStopped(kMicLookInterval)) return false;
    }
}

// On the loop thread of the lost connection: nothing here may wait for the server.
void Capturer::onServerLost(const std::string& error) {
    {
        std::lock_guard guard(serverMutex_);
        lostError_ = error;
    }
    serverWake_.notify_all();
}

// On supervisor_: the system source's set-up, then one reconnection per lost server until the stop.
void Capturer::supervise() {
    if (params_.wantSystem) startSystem();
    for (;;) {
        std::string error;
        {
            std::unique_lock guard(serverMutex_);
            serverWake_.wait(guard, [this] { return stopping_ || lostError_ || micLost_; });
            if (stopping_) return;
            if (!lostError_) {
                micLost_ = false;
                guard.unlock();
                // A server that is going away takes the microphone first: a moment tells the two apart.
                if (pauseUnlessStopped(kLossSettleTime)) return;
                bool serverLost = false;
                {
                    std::lock_guard again(serverMutex_);
                    serverLost = lostError_.has_value();
                }
                if (!serverLost && !fallBackToAnotherMic()) return;
                continue;
            }
            micLost_ = false;
            error = *std::exchange(lostError_, std::nullopt);
        }
        if (!reconnectAfterLoss(error)) return;
    }
}

bool Capturer::pauseUnlessStopped(std::chrono::milliseconds pause) {
    std::unique_lock guard(serverMutex_);
    return serverWake_.wait_for(guard, pause, [this] { return stopping_; });
}

bool Capturer::devicesBack() {
    if (params_.wantSystem) {
        auto monitor = platform_.defaultOutputMonitor();
        if (!monitor.ok() || monitor.value().empty()) return false;
    }
    return !params_.wantMic || !micId_ || findInput(*micId_);
}

bool Capturer::reconnectAfterLoss(const std::string& error) {
    const auto lostAt = std::chrono::steady_clock::now();
    // The streams belong to the lost connection and must be gone before a new one replaces it.
    if (micSession_) micSession_->stop();
    micSession_.reset();
    if (stream_) stream_->stop();
    stream_.reset();
    {
        std::lock_guard guard(lock_);
        sys_.resync = mic_.resync = true;
        // A microphone given up for lost just before: it was the server that went.
        mic_.fallback.reset();
    }
    logErr("[WARN] sound server lost (" + error +
           "); keeping what was recorded, reconnecting when it is back");
    auto stoppedAway = [&] {
        logErr(
            formatString("[WARN] stopped while the sound server was away (%.1f s): the recording ends "
                         "where the server was lost",
                         secondsSince(lostAt)));
        return false;
    };
    // Each attempt fails at once while there is no server; the growing pause keeps the waiting cheap.
    for (;;) {
        const auto pause = std::chrono::steady_clock::now() - lostAt < kLongOutage ? kRetryInterval
                                                                                   : kLongOutageRetryInterval;
        if (pauseUnlessStopped(pause)) return stoppedAway();
        if (platform_.reconnect().ok()) break;
        if (isFinished()) return stoppedAway();
    }
    {
        // The old connection is gone, and with it every report of its streams' ends: they tell nothing now.
        std::lock_guard guard(serverMutex_);
        micLost_ = false;
    }
    // A server that has just come back may not offer its devices yet (a restarting PipeWire answers before
    // its session manager has made them): give them a moment before falling back to whatever there is.
    const auto settleBy = std::chrono::steady_clock::now() + kDeviceSettleTime;
    while (!devicesBack() && std::chrono::steady_clock::now() < settleBy) {
        if (pauseUnlessStopped(kRetryInterval)) return stoppedAway();
    }
    logErr(formatString("[WARN] sound server back after %.1f s; recording again", secondsSince(lostAt)));
    if (params_.wantMic) startMic();
    if (!params_.wantSystem) return true;
    // Its default output can still come and go for a moment (set by the session manager, then by the user's
    // saved choice): the system source is tried again quietly for a while before the failure is told.
    const auto retryUntil = std::chrono::steady_clock::now() + kDeviceSettleTime;
    for (;;) {
        auto warning = openSystem();
        if (!warning) return true;
        if (std::chrono::steady_clock::now() >= retryUntil) {
            logErr(*warning);
            return true;
        }
        if (stream_) stream_->stop();
        stream_.reset();
        if (pauseUnlessStopped(kRetryInterval)) return false;
    }
}

// On supervisor_. A stop that comes in meanwhile interrupts the platform's waits; the steps then end
// quietly, since the recording is over anyway.
void Capturer::startSystem() {
    if (auto warning = openSystem()) logErr(*warning);
}

std::optional<std::string> Capturer::openSystem() {
    auto monitor = platform_.defaultOutputMonitor();
    if (isFinished()) return std::nullopt;
    if (!monitor.ok()) return "[WARN] shareable content: " + monitor.error() + " — system audio disabled.";
    if (monitor.value().empty()) return "[WARN] no display; system audio disabled";
    platform::StreamHandlers handlers{
        [this](const platform::SampleBuffer& buffer) { intake(buffer, sys_, mic_); },
        [](const std::string& error) { logErr("[WARN] system stream stopped: " + error); },
        [](const platform::DeviceFallback& f) { logErr(fallbackLine("system", f)); }};
    auto stream = platform_.systemStream(monitor.value(), std::move(handlers));
    if (!stream.ok()) return "[WARN] addStreamOutput: " + stream.error();
    stream_ = std::move(stream).value();
    auto started = stream_->start();
    if (isFinished()) return std::nullopt;
    if (!started.ok()) return "[WARN] startCapture: " + started.error();
    logErr("system capture started");
    return std::nullopt;
}

// On the platform's delivery thread, one buffer at a time.
void Capturer::intake(const platform::SampleBuffer& buffer, Source& source, const Source& other) {
    if (buffer.frameCount < 1 || buffer.format.sampleRate <= 0) return;
    if (!source.logged) {
        source.logged = true;
        logErr(formatDescription(buffer.format, source.label));
    }
    std::vector<float>& mono = source.mono;
    extractMono(buffer, source.label, mono);
    if (mono.empty()) return;
    const double rate = buffer.format.sampleRate;
    std::lock_guard guard(lock_);
    meter_.add(source.metered, mono, rate, !timeline_.paused());
    if (!taking_) return;
    std::size_t silence = 0;
    if (buffer.captureTime) {
        silence = silenceBefore(source, other, *buffer.captureTime, rate);
        source.endTime = *buffer.captureTime + static_cast<double>(mono.size()) / rate;
    }
    keep(source, rate, silence, mono);
}

// Under lock_. The silence, then the samples, at the source's next positions on the shared timeline: what
// lies outside every pause goes into the journal.
void Capturer::keep(Source& source, double rate, std::size_t silence, std::span<const float> samples) {
    const std::size_t from = source.position;
    source.position += silence + samples.size();
    // A track's first record may carry a lead that lines it up with the other track; silence within a
    // track, or one longer than any start-up offset (a source first heard after a lost server), is written
    // out.
    const auto maxLead = static_cast<std::size_t>(journal::kMaxLeadSeconds * rate);
    std::size_t lead = 0;
    const auto keepSilence = [&](std::size_t n) {
        source.kept += n;
        if (!source.journaled && lead + n <= maxLead) {
            lead += n;
        } else {
            journal_->appendSilence(source.track, rate, n);
            source.journaled = true;
        }
    };
    const auto keepSamples = [&](std::span<const float> piece) {
        source.kept += piece.size();
        journal_->append(source.track, rate, std::exchange(lead, 0), piece);
        source.journaled = true;
    };
    timeline_.cut(from, silence + samples.size(), rate, [&](std::size_t offset, std::size_t n) {
        if (offset < silence) {
            const std::size_t quiet = std::min(n, silence - offset);
            keepSilence(quiet);
            offset += quiet;
            n -= quiet;
        }
        if (n > 0) keepSamples(samples.subspan(offset - silence, n));
    });
    // A lead whose samples all fell in a pause.
    if (lead > 0) {
        journal_->appendSilence(source.track, rate, lead);
        source.journaled = true;
    }
}

std::size_t Capturer::silenceBefore(Source& source, const Source& other, double captureTime, double rate) {
    const bool resync = std::exchange(source.resync, false);
    double seconds = 0;
    if (!source.startTime) {
        // The two sources start delivering at different moments (up to seconds apart); the later one begins
        // with silence for the difference so that both tracks share one timeline. After a lost server the
        // difference can be as long as the server was away.
        source.startTime = captureTime;
        timeline_.setOrigin(captureTime);
        if (other.startTime) {
            const double offset = captureTime - *other.startTime;
            if (offset > 0 && (resync || offset < journal::kMaxLeadSeconds)) seconds = offset;
        }
    } else if (resync && source.endTime) {
        // The first buffer after a lost server or device: silence for the time between the last one and this
        // one.
        seconds = std::max(0.0, captureTime - *source.endTime);
        if (const auto& f = source.fallback) {
            logErr(fallbackLine(source.label, {f->from, f->toId, f->toName, seconds}));
        } else {
            logErr(formatString("[WARN] %s: padded %.2f s of silence for the time without the sound server",
                                source.label, seconds));
        }
    }
    source.fallback.reset();
    return static_cast<std::size_t>(std::llround(seconds * rate));
}

double Capturer::now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Capturer::pause() {
    std::string line;
    {
        std::lock_guard guard(lock_);
        const double at = now();
        if (finished_ || !timeline_.pause(at)) return;
        const double recorded = timeline_.recordingSeconds(at);
        journal_->appendPause(recorded);
        line = formatString("[pause] paused at %.3f s", recorded);
    }
    logErr(line);
}

void Capturer::resume() {
    std::string line;
    {
        std::lock_guard guard(lock_);
        const double at = now();
        if (finished_) return;
        const auto lasted = timeline_.resume(at);
        if (!lasted) return;
        journal_->appendResume(*lasted);
        line =
            formatString("[pause] resumed at %.3f s after %.3f s", timeline_.recordingSeconds(at), *lasted);
    }
    logErr(line);
}

bool Capturer::paused() const {
    std::lock_guard guard(lock_);
    return timeline_.paused();
}

std::optional<Outcome<Nothing>> Capturer::finishAndExit() {
    std::optional<double> pausedInAll;
    {
        std::lock_guard guard(lock_);
        if (finished_) return std::nullopt;
        finished_ = true;
        const double at = now();
        // A stop during a pause ends the pause: the journal then tells the same as the files.
        if (const auto lasted = timeline_.resume(at)) journal_->appendResume(*lasted);
        if (timeline_.everPaused()) pausedInAll = timeline_.pausedSeconds(at);
    }
    // Pending set-up steps and reconnections give up at once instead of waiting for the server.
    platform_.interrupt();
    {
        std::lock_guard guard(serverMutex_);
        stopping_ = true;
    }
    serverWake_.notify_all();
    if (supervisor_.joinable()) supervisor_.join();
    if (micSession_) micSession_->stop();
    if (stream_) stream_->stop();
    stopReporting();

    diskWatch_.reset();
    if (pausedInAll) logErr(pausedInAllLine(*pausedInAll));
    // Everything recorded is on disk before the long finish starts: a crash or a kill during it loses
    // nothing. The files are made from the journal.
    const Outcome<Nothing> closed = journal_->close();
    if (!closed.ok()) logErr("[WARN] journal: " + closed.error());
    auto keptInJournal = [this](const std::string& error) {
        return Outcome<Nothing>::failure(error + "; the recording is kept in " + journal_->path() +
                                         " (lumra-capture --recover " + params_.outPath + " writes it)");
    };
    auto recording =
        openJournal(journal_->path(), closed.ok() ? JournalCheck::shapeOnly : JournalCheck::everyRecord);
    if (!recording.ok()) return keptInJournal("cannot read the recording back: " + recording.error());
    if (recording.value().damage.any()) logErr(damageLine(recording.value()));
    RecordedTracks& tracks = recording.value().tracks;
    const bool recorded = tracks.sys->size() > 0 || tracks.mic->size() > 0;
    auto finished =
        runFinishPipeline(std::move(tracks), params_.outPath, params_.wantEchoCancel, params_.enhancedEcho);
    if (finished.ok() || !recorded) {
        // The files are safely on disk, or there was nothing to keep.
        if (auto removed = journal_->remove(); !removed.ok()) logErr("[WARN] journal: " + removed.error());
        return finished;
    }
    return keptInJournal(finished.error());
}

CapturedAudio Capturer::snapshot() const {
    journal_->flushNow();
    auto read = readJournal(journal_->path());
    return read.ok() ? std::move(read.value().audio) : CapturedAudio{};
}

}  // namespace lumra
