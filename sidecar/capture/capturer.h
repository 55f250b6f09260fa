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

#include "capture/finish_pipeline.h"
#include "platform/audio_platform.h"

namespace lumra {

class Capturer {
  public:
    Capturer(platform::AudioPlatform& platform, std::string outPath, bool system, bool mic,
             std::optional<std::string> micDeviceUID, bool echoCancel, bool enhancedEcho = false);
    ~Capturer();
    Capturer(const Capturer&) = delete;
    Capturer& operator=(const Capturer&) = delete;

    // Main thread, once. The microphone is set up before this returns; the system source is set up on a
    // thread of its own. Ends the process through fail() when no source was asked for.
    void start();

    // Main thread. The first call stops both sources and writes the files (returns true, after which the
    // process should exit 0); every later call returns false at once and does nothing.
    bool finishAndExit();

    // What has been recorded so far (copies, under the lock).
    CapturedAudio snapshot() const;

  private:
    void startMic();
    void configureMic();
    void startSystem();
    void setUpSystem();
    struct Source {
        const char* label;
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
    Source sys_{"system", false, std::nullopt, &sysSamples_, &sysRate_};
    Source mic_{"mic", false, std::nullopt, &micSamples_, &micRate_};
    const std::string outPath_;
    const bool wantSystem_;
    const bool wantMic_;
    const std::optional<std::string> micDeviceUID_;
    const bool wantEchoCancel_;
    const bool enhancedEcho_;
};

}  // namespace lumra
