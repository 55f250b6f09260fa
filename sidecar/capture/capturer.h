// The one capture session of a recording process. It opens the sources the command line asked for (the
// microphone, then what the default output plays), reduces every delivered buffer to mono and appends it to
// one in-memory buffer per source, and at the stop turns them into the output files.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_params.h"
#include "capture/finish_pipeline.h"
#include "capture/sample_journal.h"
#include "platform/audio_platform.h"

namespace lumra {

class Capturer {
  public:
    // With a journal, every block of samples is also written to it, and it is removed once the files are
    // written.
    Capturer(platform::AudioPlatform& platform, CaptureParams params,
             std::unique_ptr<SampleJournal> journal = nullptr);
    ~Capturer();
    Capturer(const Capturer&) = delete;
    Capturer& operator=(const Capturer&) = delete;

    // Main thread, once. The microphone is set up before this returns; the system source is set up on a
    // thread of its own. Ends the process through fail() when no source was asked for.
    void start();

    // Main thread. The first call stops both sources and writes the files, and answers how that went (after
    // which the process should exit); every later call answers nothing at once and does nothing.
    std::optional<Outcome<Nothing>> finishAndExit();

    // What has been recorded so far (copies, under the lock).
    CapturedAudio snapshot() const;

  private:
    void startMic();
    void configureMic();
    void startSystem();
    void setUpSystem();
    struct Source {
        const char* label;
        TrackId track;
        bool logged = false;              // the format line has been printed
        std::optional<double> startTime;  // capture time of the first kept buffer
        std::vector<float>* samples;
        double* rate;
    };
    void intake(const platform::SampleBuffer& buffer, Source& source, const Source& other);
    bool isFinished() const;

    platform::AudioPlatform& platform_;
    std::unique_ptr<platform::AudioStream> stream_;      // the system stream, stored before it is started
    std::unique_ptr<platform::AudioStream> micSession_;  // stored once it runs
    std::thread systemSetUp_;                            // runs setUpSystem
    mutable std::mutex lock_;                            // guards the four fields below and finished_
    std::vector<float> sysSamples_;
    std::vector<float> micSamples_;
    double sysRate_ = 0;  // hertz, of the latest non-empty system buffer; 0 = none yet
    double micRate_ = 0;  // hertz, of the latest non-empty microphone buffer; 0 = none yet
    bool finished_ = false;
    // Touched only on the platform's delivery thread.
    Source sys_{"system", TrackId::system, false, std::nullopt, &sysSamples_, &sysRate_};
    Source mic_{"mic", TrackId::mic, false, std::nullopt, &micSamples_, &micRate_};
    const CaptureParams params_;
    std::unique_ptr<SampleJournal> journal_;  // appended to under lock_
};

}  // namespace lumra
