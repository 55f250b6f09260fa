/*
 * Keeps the process's one active capture run, plus the runs taken out of it that have not settled
 * yet, all under one poisoning mutex reached through withActive. start() first moves an ended
 * active run into retired_ and hands settled retired runs out of the lock, then checks the sources
 * and launches the tool at a time-stamped path. beginStop() moves the run into retired_ after
 * asking it to stop, so the caller can wait on finishStop() outside the lock while a new start()
 * goes ahead.
 */
#include "capture_state.h"

#include <signal.h>

#include <chrono>

#include "lumra/recording_files.h"
#include "text_decode.h"

namespace lumra::desktop {
namespace {

// Wall-clock time, because startedAt and the file name count milliseconds since 1970.
std::int64_t epochMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string recordingPath(const std::string& folder, std::int64_t epochMs) {
    std::string path = folder;
    // The slash is added only when missing: "/rec" and "/rec/" both give "/rec/" before the mix
    // name, and an empty folder gives "/" before it.
    if (path.empty() || path.back() != '/') path += '/';
    return path + mixFileName(epochMs);
}

std::vector<std::string> captureArguments(const std::string& outputPath, const Sources& sources) {
    std::vector<std::string> args{outputPath};
    if (sources.system) args.emplace_back("--system");
    if (sources.microphone) {
        args.emplace_back("--mic");
        // --mic-device is passed only when the microphone is on and chosenMicrophone yields an id;
        // a system-only recording never passes micDevice on.
        if (const auto mic = chosenMicrophone(sources.micDevice)) {
            args.emplace_back("--mic-device");
            args.push_back(*mic);
        }
    }
    if (sources.enhancedEchoCancel) args.emplace_back("--echo-cancel=enhanced");
    return args;
}

CaptureState::~CaptureState() {
    // The run is taken out under the lock and stopped after it, so the wait for its files never
    // holds mutex_.
    std::shared_ptr<CaptureRun> left;
    (void)mutex_.withLock([&] {
        left = std::move(active_);
        return true;
    });
    // A run that was active is not in retired_, so it is stopped here rather than by the loop
    // below.
    if (left && left->running()) (void)left->stop();
    // Waits for the journals still being rebuilt, so no tool is cut off half way.
    for (auto& run : retired_) (void)run->finishStop();
}

Outcome<std::string> CaptureState::start(const Sources& sources, const std::string& sidecarPath,
                                         const std::string& folder, StartedBy startedBy) {
    using Result = Outcome<std::string>;
    std::vector<std::shared_ptr<CaptureRun>> done;  // released after the lock: their readers are joined then
    auto answer = withActive<std::string>([&](std::shared_ptr<CaptureRun>& active) {
        // A tool that has ended by itself (a failure, a crash) is collected: it blocks nothing.
        if (active && active->running()) return Result::failure(kAlreadyRecording);
        // An ended but unsettled run joins retired_, so inProgress() still counts its path while
        // its journal is rebuilt.
        if (active) retired_.push_back(std::move(active));
        std::erase_if(retired_, [&](std::shared_ptr<CaptureRun>& run) {
            if (!run->settled()) return false;
            done.push_back(std::move(run));
            return true;
        });
        // The source checks come after the clean-up, so even a refused start clears out settled
        // runs.
        if (!sources.system && !sources.microphone) return Result::failure(kNoSource);
        // No sound server names a source with a leading dash; the tool would take such an id for an option.
        if (sources.microphone && sources.micDevice && sources.micDevice->starts_with("-"))
            return Result::failure(kBadMicDevicePrefix + *sources.micDevice);
        const std::int64_t startedAt = epochMilliseconds();
        const std::string path = recordingPath(folder, startedAt);
        // Each run gets its own copy, and hooks_ itself never gets a sidecar path.
        CaptureHooks hooks = hooks_;
        hooks.sidecarPath = sidecarPath;
        auto run = CaptureRun::start({sidecarPath, captureArguments(path, sources)}, path, startedAt, sources,
                                     startedBy, std::move(hooks));
        // On failure, active is empty: it was null, or it was moved into retired_. So the next
        // start is not blocked.
        if (!run.ok())
            return Result::failure(kLaunchFailedPrefix + lossyUtf8(sidecarPath) + ": " + run.error());
        active = std::move(run.value());
        return Result::success(active->snapshot().path);
    });
    return answer;
}

Outcome<std::shared_ptr<CaptureRun>> CaptureState::beginStop() {
    using Result = Outcome<std::shared_ptr<CaptureRun>>;
    return withActive<std::shared_ptr<CaptureRun>>([this](std::shared_ptr<CaptureRun>& active) {
        if (!active) return Result::failure(kNotRecording);
        // Moving the run out clears active_ at once, so a start() can succeed while this run's
        // files are still being written.
        std::shared_ptr<CaptureRun> run = std::move(active);
        run->requestStop();
        retired_.push_back(run);
        return Result::success(std::move(run));
    });
}

Outcome<std::string> CaptureState::stop() {
    auto run = beginStop();
    if (!run.ok()) return Outcome<std::string>::failure(run.error());
    // The wait happens outside the lock, so other calls go on while this thread blocks for up to
    // the grace time.
    return run.value()->finishStop();
}

Outcome<Nothing> CaptureState::signalRunning(int signal) {
    return withActive<Nothing>([signal](std::shared_ptr<CaptureRun>& active) {
        // A tool that has ended makes signal() return false, so this answers "Not recording" even
        // though active_ still holds the run.
        if (!active || !active->signal(signal)) return Outcome<Nothing>::failure(kNotRecording);
        return succeeded();
    });
}

Outcome<Nothing> CaptureState::pause() {
    return signalRunning(SIGUSR1);
}

Outcome<Nothing> CaptureState::resume() {
    return signalRunning(SIGUSR2);
}

bool CaptureState::inProgress(const std::string& path) {
    bool found = false;
    (void)withActive<Nothing>([&](std::shared_ptr<CaptureRun>& active) {
        // A path counts while its run is unsettled, which covers a dead tool whose journal is
        // still being rebuilt.
        if (active && active->snapshot().path == path && !active->settled()) found = true;
        for (const auto& run : retired_) {
            if (run->snapshot().path == path && !run->settled()) found = true;
        }
        return succeeded();
    });
    return found;
}

std::optional<CaptureSnapshot> CaptureState::running() {
    std::optional<CaptureSnapshot> found;
    (void)withActive<Nothing>([&](std::shared_ptr<CaptureRun>& active) {
        // This checks running(), not settled(): an ended tool stays in active_ but is not
        // reported, while stop() can still collect its outcome.
        if (active && active->running()) found = active->snapshot();
        return succeeded();
    });
    return found;
}

}  // namespace lumra::desktop
