#include "capture_state.h"

#include <chrono>
#include <cstdlib>

#include "child_process.h"
#include "text_decode.h"

namespace lumra::desktop {
namespace {

constexpr char kDefaultTempFolder[] = "/tmp";
constexpr char kRecordingPrefix[] = "lumra-";
constexpr char kRecordingSuffix[] = ".wav";

std::int64_t epochMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string recordingFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    // An empty TMPDIR would make the recording path relative to wherever the app was started.
    return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : kDefaultTempFolder;
}

std::string recordingPath(const std::string& folder, std::int64_t epochMs) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    return path + kRecordingPrefix + std::to_string(epochMs) + kRecordingSuffix;
}

std::vector<std::string> captureArguments(const std::string& outputPath, const Sources& sources) {
    std::vector<std::string> args{outputPath};
    if (sources.system) args.emplace_back("--system");
    if (sources.microphone) {
        args.emplace_back("--mic");
        if (sources.micDevice && !sources.micDevice->empty()) {
            args.emplace_back("--mic-device");
            args.push_back(*sources.micDevice);
        }
    }
    if (sources.enhancedEchoCancel) args.emplace_back("--echo-cancel=enhanced");
    return args;
}

CaptureState::~CaptureState() {
    mutex_.withLock([this] {
        if (active_) terminateAndCollect(active_->pid);
        active_.reset();
        return true;
    });
}

Outcome<std::string> CaptureState::start(const Sources& sources, const std::string& sidecarPath) {
    return withActive([&](std::optional<ActiveCapture>& active) {
        using Result = Outcome<std::string>;
        if (active) return Result::failure(kAlreadyRecording);
        if (!sources.system && !sources.microphone) return Result::failure(kNoSource);
        const std::string path = recordingPath(recordingFolder(), epochMilliseconds());
        auto child = spawnInheritingStreams({sidecarPath, captureArguments(path, sources)});
        if (!child.ok())
            return Result::failure(kLaunchFailedPrefix + lossyUtf8(sidecarPath) + ": " + child.error());
        active = ActiveCapture{child.value(), lossyUtf8(path)};
        return Result::success(active->outputPath);
    });
}

Outcome<std::string> CaptureState::stop() {
    return withActive([](std::optional<ActiveCapture>& active) {
        if (!active) return Outcome<std::string>::failure(kNotRecording);
        const ActiveCapture ended = *active;
        active.reset();
        terminateAndCollect(ended.pid);
        return Outcome<std::string>::success(ended.outputPath);
    });
}

}  // namespace lumra::desktop
