#pragma once
// One run of lumra-capture from its start to its settled end: a thread of its own reads what the tool prints
// (levels, warnings, pauses and the microphone it opened become events) and collects its exit the moment it
// happens, so a tool that ends by itself is noticed at once, and what it recorded is rebuilt from its
// journal when it died. Stopping is bounded: a tool that has not finished its files in time after SIGTERM is
// killed and its journal turned into the files instead.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "lumra/outcome.h"
#include "sources.h"
#include "timings.h"

namespace lumra::desktop {

enum class StartedBy { User, Call };

// What a run tells the rest of the backend; every member may be empty.
struct CaptureHooks {
    std::function<void(const std::string& name, const nlohmann::json& payload)> emit;
    // A recording's files were rebuilt from its journal (a killed or dead tool).
    std::function<void(const std::string& mix)> recovered;
    std::string sidecarPath;  // the tool that rebuilds a journal (--recover)
    CaptureTimings timings;
};

struct CaptureSnapshot {
    std::string path;
    std::int64_t startedAt = 0;  // ms since 1970, the number in the file's name
    Sources sources;
    StartedBy startedBy = StartedBy::User;
    bool paused = false;                 // as the tool last said
    std::int64_t pausedMs = 0;           // paused time so far, the current pause included
    std::optional<std::string> micName;  // the microphone really recorded, once the tool has said
};

class CaptureRun {
    using Clock = std::chrono::steady_clock;

  public:
    // Starts the tool (`command`, whose first argument is `path`) with standard error on a pipe.
    static Outcome<std::shared_ptr<CaptureRun>> start(const ChildCommand& command, const std::string& path,
                                                      std::int64_t startedAt, const Sources& sources,
                                                      StartedBy startedBy, CaptureHooks hooks);
    // A tool that still runs is killed (its journal stays for the next start-up); waits for the reader.
    ~CaptureRun();
    CaptureRun(const CaptureRun&) = delete;
    CaptureRun& operator=(const CaptureRun&) = delete;

    // Whether the tool has not ended yet.
    bool running() const;
    // Whether what became of the recording is known (a dead tool's journal may still be being rebuilt).
    bool settled() const;
    CaptureSnapshot snapshot() const;
    // Sends `signal` to the tool; false when it has already ended.
    bool signal(int signal) const;

    // Tells the tool to finish (SIGTERM) and starts the grace time; at once. Nothing for a tool that has
    // ended by itself.
    void requestStop();
    // Answers the mix path once the files are written (or rebuilt), else why not. Blocks: at most the grace
    // time, then SIGKILL and the journal's recovery. Of a tool that ended by itself, it answers what became
    // of that recording. Every caller gets the same answer.
    Outcome<std::string> finishStop();
    // Both.
    Outcome<std::string> stop();

  private:
    CaptureRun(pid_t pid, int pidFd, int stderrFd, CaptureSnapshot info, CaptureHooks hooks);

    void readUntilExit();
    void handleLine(const std::string& line);
    // Turns the tool's end into the recording's outcome (rebuilding the journal where it must), tells the
    // page, and wakes every stop() waiting for it.
    void settle(bool stopped, bool killedByUs);
    std::chrono::milliseconds grace() const;
    void emit(const std::string& name, const nlohmann::json& payload) const;
    nlohmann::json statePayload(const char* state) const;

    const pid_t pid_;
    const int pidFd_;     // refers to this process only, also once its pid is reused
    const int stderrFd_;  // the read end of the tool's standard error
    const CaptureHooks hooks_;
    const Clock::time_point startedClock_ = Clock::now();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    CaptureSnapshot info_;                         // under mutex_
    Clock::time_point pausedSince_{};              // under mutex_, while paused
    std::int64_t pausedBeforeMs_ = 0;              // under mutex_: pauses that ended
    bool announcedRecording_ = false;              // under mutex_
    std::string lastLine_;                         // under mutex_: the last line that was not a level
    std::optional<int> waitStatus_;                // under mutex_, once the tool has ended
    bool stopRequested_ = false;                   // under mutex_
    Clock::time_point stopDeadline_{};             // under mutex_: when a stopped tool is killed
    bool settling_ = false;                        // under mutex_: a finishStop() owns the end
    std::optional<Outcome<std::string>> outcome_;  // under mutex_, once settled

    std::thread reader_;  // last: starts once everything it uses exists
};

}  // namespace lumra::desktop
