#include "capture_state.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "child_process.h"
#include "text_decode.h"

namespace lumra::desktop {

class StderrTee {
  public:
    explicit StderrTee(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~StderrTee() { join(); }
    StderrTee(const StderrTee&) = delete;
    StderrTee& operator=(const StderrTee&) = delete;

    // Waits for the end of the stream (the tool has exited) and answers its last line.
    std::string lastLine() {
        join();
        std::lock_guard guard(mutex_);
        return last_;
    }

  private:
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    void run() {
        char buffer[4096];
        std::string line;
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(STDERR_FILENO, buffer + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) break;
                done += w;
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] != '\n') {
                    line.push_back(buffer[i]);
                    continue;
                }
                if (!line.empty()) {
                    std::lock_guard guard(mutex_);
                    last_ = line;
                }
                line.clear();
            }
        }
        ::close(fd_);
        if (!line.empty()) {
            std::lock_guard guard(mutex_);
            last_ = line;
        }
    }

    int fd_;
    std::mutex mutex_;
    std::string last_;  // under mutex_
    std::thread thread_;
};

namespace {

constexpr char kRecordingPrefix[] = "lumra-";
constexpr char kRecordingSuffix[] = ".wav";

std::int64_t epochMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string describeEnd(int waitStatus) {
    if (WIFSIGNALED(waitStatus)) return "ended by signal " + std::to_string(WTERMSIG(waitStatus));
    return "ended with status " + std::to_string(WEXITSTATUS(waitStatus));
}

// What the interface learns about a recording that has ended: its path when the tool finished and the mix is
// on disk, else why not, in the tool's own words where it gave them.
Outcome<std::string> outcomeOf(const ActiveCapture& ended, const Outcome<int>& waited) {
    using Result = Outcome<std::string>;
    const std::string last = ended.stderrTee ? lossyUtf8(ended.stderrTee->lastLine()) : "";
    if (!waited.ok())
        return Result::failure("Recording failed: lumra-capture could not be waited for: " + waited.error());
    if (!exitedSuccessfully(waited.value())) {
        if (!last.empty()) return Result::failure(last);
        return Result::failure("Recording failed: lumra-capture " + describeEnd(waited.value()));
    }
    struct stat info {};
    if (::stat(ended.outputPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return Result::failure("Recording failed: " + ended.outputPath + " was not written");
    return Result::success(ended.outputPath);
}

// Whether the tool still runs; an end found here is remembered, since the wait status can be collected once.
bool stillRunning(ActiveCapture& active) {
    if (active.endedStatus) return false;
    auto ended = pollExit(active.pid);
    if (!ended.ok()) return false;
    active.endedStatus = ended.value();
    return !ended.value().has_value();
}

}  // namespace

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
        // An end already collected leaves no process: its pid may belong to another by now.
        if (active_ && !active_->endedStatus) terminateAndCollect(active_->pid);
        active_.reset();
        return true;
    });
}

Outcome<std::string> CaptureState::start(const Sources& sources, const std::string& sidecarPath,
                                         const std::string& folder) {
    return withActive([&](std::optional<ActiveCapture>& active) {
        using Result = Outcome<std::string>;
        // A tool that has ended by itself (a failure, a crash) is collected: it blocks nothing.
        if (active && stillRunning(*active)) return Result::failure(kAlreadyRecording);
        active.reset();
        if (!sources.system && !sources.microphone) return Result::failure(kNoSource);
        // No sound server names a source with a leading dash; the tool would take such an id for an option.
        if (sources.microphone && sources.micDevice && sources.micDevice->starts_with("-"))
            return Result::failure(kBadMicDevicePrefix + *sources.micDevice);
        const std::int64_t startedAt = epochMilliseconds();
        const std::string path = recordingPath(folder, startedAt);
        auto child = spawnWatched({sidecarPath, captureArguments(path, sources)});
        if (!child.ok())
            return Result::failure(kLaunchFailedPrefix + lossyUtf8(sidecarPath) + ": " + child.error());
        active = ActiveCapture{child.value().pid,
                               lossyUtf8(path),
                               startedAt,
                               sources,
                               std::make_shared<StderrTee>(child.value().stderrFd),
                               std::nullopt};
        return Result::success(active->outputPath);
    });
}

Outcome<std::string> CaptureState::stop() {
    return withActive([](std::optional<ActiveCapture>& active) {
        if (!active) return Outcome<std::string>::failure(kNotRecording);
        const ActiveCapture ended = *active;
        active.reset();
        if (ended.endedStatus) return outcomeOf(ended, Outcome<int>::success(*ended.endedStatus));
        ::kill(ended.pid, SIGTERM);
        return outcomeOf(ended, waitForExit(ended.pid));
    });
}

std::optional<RunningCapture> CaptureState::running() {
    std::optional<RunningCapture> found;
    (void)withActive([&](std::optional<ActiveCapture>& active) {
        if (active && stillRunning(*active))
            found = RunningCapture{active->outputPath, active->startedAt, active->sources};
        return Outcome<std::string>::success("");
    });
    return found;
}

}  // namespace lumra::desktop
