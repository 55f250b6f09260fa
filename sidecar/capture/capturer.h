// The one capture session of a recording process. It opens the sources the command line asked for (the
// microphone, then what the default output plays), reduces every delivered buffer to mono and appends it to
// the recording's journal, and at the stop turns the journal into the output files. Its memory does not grow
// with the recording.
//
// When the sound server goes away mid-recording, what was recorded stays; the session reconnects when the
// server is back, opens both sources again and fills the time without a server with silence in both tracks,
// so that they keep one timeline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_params.h"
#include "capture/disk_space.h"
#include "capture/finish_pipeline.h"
#include "capture/level_meter.h"
#include "capture/pause_timeline.h"
#include "capture/sample_journal.h"
#include "platform/audio_platform.h"

namespace lumra {

class Capturer {
  public:
    // Every block of samples goes to the journal (nothing else holds the recording), which is removed once
    // the files are written. When the disk fills, or the journal cannot be written, no more samples are
    // taken and `stopRequest` is called so that the run finishes what was kept, as after a stop signal.
    Capturer(platform::AudioPlatform& platform, CaptureParams params, std::unique_ptr<SampleJournal> journal,
             std::function<void()> stopRequest = {});
    ~Capturer();
    Capturer(const Capturer&) = delete;
    Capturer& operator=(const Capturer&) = delete;

    // Main thread, once. The microphone is set up before this returns; the system source is set up on a
    // thread of its own, which then waits for a lost server. Ends the process through fail() when no source
    // was asked for.
    void start();

    // Main thread. The first call stops both sources and writes the files, and answers how that went (after
    // which the process should exit); every later call answers nothing at once and does nothing.
    std::optional<Outcome<Nothing>> finishAndExit();

    // Main thread. A pause takes no samples until the resume, and the paused time is left out of both tracks
    // alike; a second pause, or a resume while recording, changes nothing.
    void pause();
    void resume();
    bool paused() const;

    // What has been recorded so far, read back from the journal.
    CapturedAudio snapshot() const;

  private:
    void startMic();
    void configureMic();
    bool openMic(const platform::DeviceInfo& device);
    void onMicLost(int generation);
    // False when the recording was stopped meanwhile.
    bool fallBackToAnotherMic();
    std::optional<platform::DeviceInfo> findInput(const std::string& id);
    void startSystem();
    // Opens the system stream; the warning to print when it could not be opened or started.
    std::optional<std::string> openSystem();
    void supervise();
    // On reporter_: the level and silence lines, about ten times a second, until stopReporting().
    void report();
    void stopReporting();
    void onServerLost(const std::string& error);
    // Waits for the server and opens the sources again; false when the recording was stopped meanwhile.
    bool reconnectAfterLoss(const std::string& error);
    // True when the recording was stopped before the pause was over.
    bool pauseUnlessStopped(std::chrono::milliseconds pause);
    // The server offers what the recording needs: a default output, the microphone recorded before.
    bool devicesBack();
    struct Source {
        const char* label;
        TrackId track;
        MeteredSource metered;
        bool logged = false;                // the format line has been printed (delivery thread only)
        std::optional<double> startTime{};  // capture time of the first kept buffer
        std::optional<double> endTime{};    // capture time just past the latest kept buffer
        bool resync = false;                // the next buffer follows a lost server
        std::size_t position = 0;  // samples taken so far on the shared timeline, paused ones included
        bool journaled = false;    // the journal holds a record of this track
        std::size_t kept = 0;      // samples the journal was given
        // The device that went away and the one the next buffer comes from.
        struct Fallback {
            std::string from, toName, toId;
        };
        std::optional<Fallback> fallback{};
        std::vector<float> mono{};  // the latest buffer reduced to mono, its memory reused
    };
    void intake(const platform::SampleBuffer& buffer, Source& source, const Source& other);
    // Under lock_: the silence to put before a buffer captured at `captureTime` so that it lands at its
    // place on the shared timeline.
    std::size_t silenceBefore(Source& source, const Source& other, double captureTime, double rate);
    void keep(Source& source, double rate, std::size_t silence, std::span<const float> samples);
    bool isFinished() const;
    // No more samples are kept; the line says so after `why` ("[WARN] disk full: " or the like), and the run
    // is asked to finish.
    void stopTaking(const std::string& why);
    // Under lock_: the length of the recording kept so far.
    double keptSeconds() const;
    static double now();  // seconds on the monotonic clock, as buffers' capture times

    platform::AudioPlatform& platform_;
    // Both streams are replaced after a lost server, on supervisor_; otherwise touched by the main thread
    // before supervisor_ starts and after it ended.
    std::unique_ptr<platform::AudioStream> stream_;      // the system stream, stored before it is started
    std::unique_ptr<platform::AudioStream> micSession_;  // stored once it runs
    std::optional<std::string> micId_;                   // the microphone recorded, opened again after a loss
    std::string micName_;                                // its name
    std::thread supervisor_;                             // runs supervise
    std::mutex serverMutex_;                             // guards lostError_, micLost_ and stopping_
    std::condition_variable serverWake_;
    std::optional<std::string> lostError_;  // the server was lost, and supervise has not taken it up yet
    bool micLost_ = false;   // the microphone's stream ended, and supervise has not taken it up yet
    int micGeneration_ = 0;  // counts the microphone streams opened; a report names the one it is about
    bool stopping_ = false;
    mutable std::mutex lock_;  // guards finished_, taking_, timeline_ and the sources' state
    bool finished_ = false;
    bool taking_ = true;  // false once the disk is full or the journal failed
    PauseTimeline timeline_;
    Source sys_{.label = "system", .track = TrackId::system, .metered = MeteredSource::system};
    Source mic_{.label = "mic", .track = TrackId::mic, .metered = MeteredSource::mic};
    LevelMeter meter_;
    std::thread reporter_;    // runs report
    std::mutex reportMutex_;  // guards reportStop_
    std::condition_variable reportWake_;
    bool reportStop_ = false;
    const CaptureParams params_;
    std::unique_ptr<SampleJournal> journal_;  // appended to under lock_
    const std::function<void()> stopRequest_;
    std::unique_ptr<DiskWatch> diskWatch_;  // from start() until the finish
};

}  // namespace lumra
