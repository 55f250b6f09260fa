// The finish of a capture run: rate alignment, echo cancellation, level statistics, the normalised mix and,
// when both sources recorded, one normalised file per source.
//
// Everything streams: the tracks are read a block at a time from where they lie (the journal, in a
// recovery; buffers, in tests), in a few passes (the levels and the canceller's analysis first, since the
// normalisation needs every file's peak before the first sample is written; then the files), so a recording
// of any length is finished in bounded memory. Beyond the journal it needs the disk space of its three files:
// 2 bytes per sample of the mix and of each track (about 1 GB per hour at 48 kHz).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/sample_source.h"
#include "lumra/outcome.h"

namespace lumra {

// What the sources recorded, held in memory.
struct CapturedAudio {
    std::vector<float> sys;  // mono system audio
    std::vector<float> mic;  // mono microphone
    double sysRate = 0;      // hertz; 0 = no system buffer arrived
    double micRate = 0;      // hertz; 0 = no microphone buffer arrived
};

// What the sources recorded, read where it lies.
struct RecordedTracks {
    std::unique_ptr<SampleSource> sys;  // mono system audio
    std::unique_ptr<SampleSource> mic;  // mono microphone
    double sysRate = 0;                 // hertz; 0 = no system buffer arrived
    double micRate = 0;                 // hertz; 0 = no microphone buffer arrived
};

constexpr double kFallbackRate = 48000.0;
constexpr double kResampleThresholdHz = 1.0;
constexpr float kNormalizeTarget = 0.95f;
constexpr float kNormalizeMaxGain = 12.0f;
constexpr float kNormalizeMinPeak = 0.002f;

// The rate every file of this recording is written at.
double outputRate(std::size_t sysSamples, double sysRate, double micRate);
inline double outputRate(const CapturedAudio& audio) {
    return outputRate(audio.sys.size(), audio.sysRate, audio.micRate);
}

constexpr const char* kNothingRecorded = "nothing was recorded: no source delivered any audio";

// Writes the files and prints the finish lines. `enhancedEcho` cleans with EnhancedEchoCanceller instead of
// EchoCanceller. Samples that are not finite numbers are silence in the files (and counted in a warning).
// Fails with kNothingRecorded (and writes nothing) when both tracks are empty, and with the file and the
// reason when a file could not be written; files already written stay.
Outcome<Nothing> runFinishPipeline(RecordedTracks tracks, const std::string& outPath, bool wantEchoCancel,
                                   bool enhancedEcho = false);
Outcome<Nothing> runFinishPipeline(CapturedAudio audio, const std::string& outPath, bool wantEchoCancel,
                                   bool enhancedEcho = false);

}  // namespace lumra
