// The finish of a capture run: rate alignment, echo cancellation, level statistics, the normalised mix and,
// when both sources recorded, one normalised file per source.
#pragma once

#include <string>
#include <vector>

#include "lumra/outcome.h"

namespace lumra {

// What the sources recorded, as taken from the capture session at the stop.
struct CapturedAudio {
    std::vector<float> sys;  // mono system audio
    std::vector<float> mic;  // mono microphone
    double sysRate = 0;      // hertz; 0 = no system buffer arrived
    double micRate = 0;      // hertz; 0 = no microphone buffer arrived
};

constexpr double kFallbackRate = 48000.0;
constexpr double kResampleThresholdHz = 1.0;
constexpr float kNormalizeTarget = 0.95f;
constexpr float kNormalizeMaxGain = 12.0f;
constexpr float kNormalizeMinPeak = 0.002f;

// The rate every file of this recording is written at.
double outputRate(const CapturedAudio& audio);

constexpr const char* kNothingRecorded = "nothing was recorded: no source delivered any audio";

// Writes the files and prints the finish lines. Takes the buffers over and never copies them (the microphone
// track is replaced by its cleaned version; the mix and the normalised files are made block by block as they
// are written), so a long recording is finished without holding several copies of itself. `enhancedEcho`
// cleans with EnhancedEchoCanceller instead of EchoCanceller. Fails with kNothingRecorded (and writes
// nothing) when both tracks are empty, and with the file and the reason when a file could not be written;
// files already written stay.
Outcome<Nothing> runFinishPipeline(CapturedAudio audio, const std::string& outPath, bool wantEchoCancel,
                                   bool enhancedEcho = false);

}  // namespace lumra
