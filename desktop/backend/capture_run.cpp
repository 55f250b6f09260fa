#include "capture_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "capture_lines.h"
#include "lumra/recording_files.h"
#include "os_error.h"
#include "text_decode.h"

namespace lumra::desktop {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 4096;
constexpr std::size_t kMaxLineBytes =
    64 * 1024;  // the tool's lines are short; a longer one is cut, not kept whole

std::int64_t millisecondsSince(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void copyToLog(const std::string& line) {
    const std::string text = line + "\n";
    // A write may be partial, so the loop writes until all is done; EINTR retries, and any other
    // error or a zero write drops the rest of the line.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string describeEnd(int waitStatus) {
    if (WIFSIGNALED(waitStatus)) {
        const int signal = WTERMSIG(waitStatus);
        // sigabbrev_np gives the name without "SIG", or null for an unknown number: signal 15
        // gives "ended by signal 15 (SIGTERM)".
        const char* name = ::sigabbrev_np(signal);
        return "ended by signal " + std::to_string(signal) + (name ? std::string(" (SIG") + name + ")" : "");
    }
    return "ended with status " + std::to_string(WEXITSTATUS(waitStatus));
}

// How a tool that ended on a signal ended, in the user's words.
std::string killedOrCrashed(int waitStatus) {
    // These five signals are sent from outside the tool, so they read as killed; any other, such
    // as SIGSEGV, reads as a crash.
    switch (WTERMSIG(waitStatus)) {
        case SIGKILL:
        case SIGTERM:
        case SIGINT:
        case SIGHUP:
        case SIGQUIT:
            return "the capture tool was killed";
        default:
            return "the capture tool crashed";
    }
}

// Rebuilds the files of `mix` from its journal with the tool's --recover; the error is the tool's last line.
Outcome<Nothing> recoverJournal(const std::string& sidecarPath, const std::string& mix) {
    auto run = runCollectingOutput({sidecarPath, {"--recover", mix}});
    if (!run.ok()) return Outcome<Nothing>::failure(run.error());
    // A zero exit that leaves no mix file also counts as a failure.
    if (!exitedSuccessfully(run.value().waitStatus) || !isRegularFile(mix)) {
        std::string err = trimUnicodeWhitespace(lossyUtf8(run.value().err));
        const auto lastBreak = err.rfind('\n');
        // Only the last line of the trimmed output is kept: "a\nb" gives "b".
        return Outcome<Nothing>::failure(lastBreak == std::string::npos ? err : err.substr(lastBreak + 1));
    }
    return succeeded();
}

}  // namespace

Outcome<std::shared_ptr<CaptureRun>> CaptureRun::start(const ChildCommand& command, const std::string& path,
                                                       std::int64_t startedAt, const Sources& sources,
                                                       StartedBy startedBy, CaptureHooks hooks) {
    using Result = Outcome<std::shared_ptr<CaptureRun>>;
    auto child = spawnWatched(command);
    if (!child.ok()) return Result::failure(child.error());
    // Our own child, not collected yet: the pid cannot name another process here.
    const int pidFd = openProcessHandle(child.value().pid);
    // Without a handle the reader could not wait for the exit, so the child is killed, reaped and
    // its pipe closed before the failure is returned.
    if (pidFd < 0) {
        const int error = errno;
        ::kill(child.value().pid, SIGKILL);
        (void)waitForExit(child.value().pid);
        ::close(child.value().pipeFd);
        return Result::failure(osErrorText(error));
    }
    // A new run starts unpaused, with no paused time and no microphone name until the tool reports
    // one.
    CaptureSnapshot info{lossyUtf8(path), startedAt, sources, startedBy, false, 0, std::nullopt};
    return Result::success(std::shared_ptr<CaptureRun>(
        new CaptureRun(child.value().pid, pidFd, child.value().pipeFd, std::move(info), std::move(hooks))));
}

CaptureRun::CaptureRun(pid_t pid, int pidFd, int stderrFd, CaptureSnapshot info, CaptureHooks hooks)
    : pid_(pid),
      pidFd_(pidFd),
      stderrFd_(stderrFd),
      hooks_(std::move(hooks)),
      info_(std::move(info)),
      reader_([this] { readUntilExit(); }) {}

CaptureRun::~CaptureRun() {
    // A running tool is killed so the reader sees the exit and join can return; the handle and the
    // pipe are closed only once the reader no longer uses them.
    if (running()) signalProcessHandle(pidFd_, SIGKILL);
    reader_.join();
    ::close(pidFd_);
    ::close(stderrFd_);
}

bool CaptureRun::running() const {
    std::lock_guard guard(mutex_);
    return !waitStatus_.has_value();
}

bool CaptureRun::settled() const {
    std::lock_guard guard(mutex_);
    return outcome_.has_value();
}

CaptureSnapshot CaptureRun::snapshot() const {
    std::lock_guard guard(mutex_);
    CaptureSnapshot now = info_;
    // Closed pauses plus the one still open: 3000 ms before and a pause begun 1.5 s ago give 4500
    // ms.
    now.pausedMs = pausedBeforeMs_ + (info_.paused ? millisecondsSince(pausedSince_) : 0);
    return now;
}

bool CaptureRun::signal(int signal) const {
    // Once the exit has been recorded nothing is sent, and the answer is false.
    if (!running()) return false;
    return signalProcessHandle(pidFd_, signal) == 0;
}

void CaptureRun::emit(const std::string& name, const json& payload) const {
    if (hooks_.emit) hooks_.emit(name, payload);
}

json CaptureRun::statePayload(const char* state) const {
    const CaptureSnapshot now = snapshot();
    return {{"state", state}, {"path", now.path}, {"pausedMs", now.pausedMs}};
}

void CaptureRun::readUntilExit() {
    // The pipe and the process handle are polled together; the handle turns readable when the tool
    // exits.
    pollfd fds[2] = {{stderrFd_, POLLIN, 0}, {pidFd_, POLLIN, 0}};
    std::string partial;
    char buffer[kReadChunk];
    const auto consume = [&](const char* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (data[i] != '\n') {
                // Bytes past kMaxLineBytes are dropped up to the next newline, so an endless line
                // keeps only its first 64 KiB.
                if (partial.size() < kMaxLineBytes) partial.push_back(data[i]);
                continue;
            }
            handleLine(partial);
            partial.clear();
        }
    };
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A pipe slot set to -1 is ignored by poll, so after the pipe closes the loop waits on the
        // exit alone.
        if (fds[0].fd >= 0 && fds[0].revents != 0) {
            const ssize_t n = ::read(stderrFd_, buffer, sizeof buffer);
            if (n > 0) {
                consume(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[0].fd = -1;  // closed: only the exit is left to wait for
            }
        }
        if (fds[1].revents != 0) break;
    }
    // The tool has ended: what it wrote last is in the pipe. Read without waiting, since a process it left
    // behind could hold the pipe open.
    ::fcntl(stderrFd_, F_SETFL, ::fcntl(stderrFd_, F_GETFL) | O_NONBLOCK);
    for (;;) {
        const ssize_t n = ::read(stderrFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        consume(buffer, static_cast<std::size_t>(n));
    }
    // A last line that has no newline is still handled.
    if (!partial.empty()) handleLine(partial);
    const auto waited = waitForExit(pid_);
    bool byItself = false;
    {
        std::lock_guard guard(mutex_);
        // A failed wait cannot happen for our own child; should it, the run counts as failed.
        waitStatus_ = waited.ok() ? waited.value() : (1 << 8);
        // Who settles depends on whether a stop was asked for: the reader only when the tool ended
        // by itself, finishStop otherwise.
        byItself = !stopRequested_;
    }
    // Wakes finishStop, which may be waiting for waitStatus_ before its deadline.
    changed_.notify_all();
    if (byItself) settle(false, false);
}

void CaptureRun::handleLine(const std::string& raw) {
    // Bytes that are not valid UTF-8 are decoded lossily, so the log and the events always receive
    // text.
    const std::string line = lossyUtf8(raw);
    const ToolLine parsed = parseToolLine(line);
    // Levels come ten times a second: they are for the meters, not the log.
    if (std::holds_alternative<LevelLine>(parsed)) {
        emit("capture://level", levelEvent(std::get<LevelLine>(parsed)));
        return;
    }
    // Every other line goes to the log, and a non-empty one becomes lastLine_, which settle shows
    // as the failure of a tool that exited with an error.
    copyToLog(line);
    const char* state = nullptr;
    {
        std::lock_guard guard(mutex_);
        if (!line.empty()) lastLine_ = line;
        if (const auto* started = std::get_if<SourceStartedLine>(&parsed)) {
            if (started->name) info_.micName = started->name;
            // Only the first source to start announces "recording", whether mic or system comes
            // first.
            if (!announcedRecording_) state = "recording";
            announcedRecording_ = true;
        } else if (const auto* warning = std::get_if<WarningLine>(&parsed)) {
            // A fallback on the mic replaces the shown microphone name with the new device's name.
            if (warning->device && warning->source == "mic") info_.micName = warning->device->name;
        } else if (const auto* pause = std::get_if<PauseLine>(&parsed)) {
            // The state changes only when a line flips it, so a repeated "paused" keeps
            // pausedSince_ at the first one.
            if (pause->kind == PauseLine::Kind::Paused && !info_.paused) {
                info_.paused = true;
                pausedSince_ = Clock::now();
                state = "paused";
            } else if (pause->kind == PauseLine::Kind::Resumed && info_.paused) {
                info_.paused = false;
                // The tool's own pause length, rounded to whole milliseconds: 5.0004 s adds 5000
                // ms.
                pausedBeforeMs_ += static_cast<std::int64_t>(pause->pausedFor * 1000.0 + 0.5);
                state = "recording";
            }
        }
    }
    // The events go out after the lock is released, since statePayload takes mutex_ again through
    // snapshot.
    if (const auto* warning = std::get_if<WarningLine>(&parsed))
        emit("capture://warning", warningEvent(*warning));
    if (state != nullptr) emit("capture://state", statePayload(state));
}

std::chrono::milliseconds CaptureRun::grace() const {
    // Time spent paused is left out, and the result is never below zero; with a stopGrace of 5 s
    // and a factor of 0.1, 600 s recorded gives 5 s + 60 s = 65 s.
    const auto recorded = std::max<std::int64_t>(0, millisecondsSince(startedClock_) - snapshot().pausedMs);
    return hooks_.timings.stopGrace +
           std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(recorded) *
                                                               hooks_.timings.stopGracePerRecordedSecond));
}

void CaptureRun::requestStop() {
    // The grace is worked out before locking, because grace() takes mutex_ itself through
    // snapshot.
    const auto deadline = Clock::now() + grace();
    {
        std::lock_guard guard(mutex_);
        // A tool that ended by itself is settled by the reader; a second stop only waits for the first.
        if (waitStatus_ || stopRequested_) return;
        stopRequested_ = true;
        stopDeadline_ = deadline;
    }
    emit("capture://state", statePayload("stopping"));
    // SIGTERM lets the tool finish its files; finishStop kills it only once the deadline passes.
    signalProcessHandle(pidFd_, SIGTERM);
}

Outcome<std::string> CaptureRun::finishStop() {
    std::unique_lock lock(mutex_);
    // Only the stop that sent SIGTERM waits for the deadline and settles; anyone else waits for that.
    if (!stopRequested_ || settling_) {
        changed_.wait(lock, [this] { return outcome_.has_value(); });
        return *outcome_;
    }
    settling_ = true;
    // wait_until returns false when the deadline passes before any exit is recorded.
    bool ended = changed_.wait_until(lock, stopDeadline_, [this] { return waitStatus_.has_value(); });
    const bool killed = !ended;
    if (killed) {
        std::fprintf(
            stderr,
            "lumra-desktop: lumra-capture (pid %d) did not finish %s in time after SIGTERM; killing it\n",
            static_cast<int>(pid_), info_.path.c_str());
        signalProcessHandle(pidFd_, SIGKILL);
        // After SIGKILL only killWait more is allowed; a tool still not reaped by then gives a
        // failure outcome without settle.
        ended = changed_.wait_for(lock, hooks_.timings.killWait, [this] { return waitStatus_.has_value(); });
    }
    if (!ended) {
        outcome_ = Outcome<std::string>::failure(
            "Recording failed: the capture tool could not be stopped; what it recorded is rebuilt at the "
            "next "
            "start of Lumra");
        const json payload = {{"path", info_.path}, {"how", "failed"}, {"message", outcome_->error()}};
        // The lock is released for the hook, which must not run while mutex_ is held.
        lock.unlock();
        emit("capture://ended", payload);
        changed_.notify_all();
        lock.lock();
        return *outcome_;
    }
    lock.unlock();
    // settle takes mutex_ itself, so it runs unlocked and the lock is taken back only to read the
    // outcome it set.
    settle(true, killed);
    lock.lock();
    return *outcome_;
}

Outcome<std::string> CaptureRun::stop() {
    // Does both steps on the calling thread, which blocks until the outcome is known.
    requestStop();
    return finishStop();
}

void CaptureRun::settle(bool stopped, bool killedByUs) {
    int status = 0;
    std::string last;
    {
        std::lock_guard guard(mutex_);
        status = *waitStatus_;
        last = lastLine_;
    }
    const std::string& path = info_.path;
    std::string how = "finished";
    json message = nullptr;
    Outcome<std::string> outcome = Outcome<std::string>::success(path);
    const auto fail = [&](const std::string& text) {
        how = "failed";
        message = text;
        outcome = Outcome<std::string>::failure(text);
    };
    // A clean exit still fails if the output file is missing.
    if (exitedSuccessfully(status)) {
        if (!isRegularFile(path)) fail("Recording failed: " + path + " was not written");
    } else {
        // The raw end goes to the log; the user reads a sentence, never a line a kill cut short.
        std::fprintf(stderr, "lumra-desktop: lumra-capture (pid %d) for %s %s\n", static_cast<int>(pid_),
                     path.c_str(), describeEnd(status).c_str());
        const bool signalled = WIFSIGNALED(status);
        const std::string cause = signalled ? killedOrCrashed(status) : "the capture tool failed";
        bool rebuilt = false;
        // A rebuild is tried only when the journal that journalPath names for this output exists.
        if (isRegularFile(journalPath(path))) {
            auto recovered = recoverJournal(hooks_.sidecarPath, path);
            rebuilt = recovered.ok();
            if (!rebuilt)
                std::fprintf(stderr, "lumra-desktop: could not recover %s: %s\n", path.c_str(),
                             recovered.error().c_str());
        }
        if (rebuilt) {
            if (hooks_.recovered) hooks_.recovered(path);
            // "recovered" follows a requested stop and "died" a tool that ended by itself; the
            // message explains which one happened.
            how = stopped ? "recovered" : "died";
            message = !stopped ? "The recording stopped unexpectedly: " + cause +
                                     ". What was recorded up to then has been kept."
                      : killedByUs ? std::string(
                                         "The capture tool did not finish in time, so the recording was "
                                         "rebuilt from what it had kept.")
                                   : "The recording was rebuilt from what was kept: " + cause +
                                         " while it saved the files.";
        } else if (!signalled && !last.empty()) {
            fail(last);  // the tool's own words when it gave up on purpose
        } else {
            const std::string prefix =
                stopped ? "Recording failed: " : "The recording stopped unexpectedly: ";
            // An unrequested SIGSEGV with no journal gives "The recording stopped unexpectedly:
            // the capture tool crashed, and nothing it recorded could be kept."
            fail(signalled ? prefix + cause + ", and nothing it recorded could be kept."
                           : prefix + "lumra-capture " + describeEnd(status));
        }
    }
    {
        std::lock_guard guard(mutex_);
        // outcome_ is set before the event and the notify, so finishStop callers that wake find it
        // in place.
        outcome_ = outcome;
    }
    emit("capture://ended", {{"path", path}, {"how", how}, {"message", message}});
    changed_.notify_all();
}

}  // namespace lumra::desktop
