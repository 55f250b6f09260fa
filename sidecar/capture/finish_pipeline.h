// The finish of a capture run: rate alignment, echo cancellation, level statistics, the normalised mix and,
// when both sources recorded, one normalised file per source.
#pragma once

#include <string>
#include <vector>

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

// Writes the files and prints the finish lines. Takes the buffers over and releases each as soon as no later
// step needs it, so a long recording is finished without holding several copies of itself. `enhancedEcho`
// cleans with EnhancedEchoCanceller instead of EchoCanceller.
void runFinishPipeline(CapturedAudio audio, const std::string& outPath, bool wantEchoCancel,
                       bool enhancedEcho = false);

}  // namespace lumra
