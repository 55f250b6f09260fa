// Offline echo cancellation for a whole microphone recording, given the system-audio track it hears: the
// opt-in enhanced mode beside EchoCanceller.
//
// 1. Delay track (audio/echo_delay_track.h): the echo delay as it moves over the recording, creeping and
//    jumping. The reference is read through a windowed-sinc interpolator at mic time t from reference time
//    t + margin - delay(t + margin), so the adaptive filter sees the direct path `margin` samples into its
//    span whatever the delay does. Where the delay jumps, the filter's reference history is read again at the
//    new delay: the room has not changed, only the way to it, so the filter stays converged.
// 2. Linear echo removal: a partitioned-block frequency-domain adaptive filter (overlap-save, block B
//    samples, transforms of 2B, P partitions covering `filterSeconds` of room response) whose step is a
//    diagonal frequency-domain Kalman gain: per bin, mu = U / (U * sum_p |X_p|^2 + S), U being the
//    uncertainty of the filter and S the smoothed error power. During double talk the near end raises S and
//    the filter all but freezes; the uncertainty grows back with a small process noise, so the filter keeps
//    tracking a changing room. The gradient constraint is applied to one partition per block in turn.
// 3. Two passes: the first adapts over the first `warmUpSeconds` after the far end starts and is thrown
//    away; the second starts from its filter, so the echo is cancelled from the first sample.
// 4. Residual echo suppression, gentle: an STFT of the error (2B-sample periodic square-root Hann frames,
//    hop B), the residual echo power per bin estimated as leak * |echo estimate|^2, where leak is learnt by
//    regression over blocks in which the echo estimate dominates the error; each bin is kept where the
//    error is well above that estimate (near-end speech passes untouched) and lowered at most to
//    `suppressionFloor` where it is not.
// 5. The reported echo reduction is measured on the result: microphone energy over result energy in the
// blocks
//    where the far end is heard and the near end is not. The near end is taken to speak where the linear
//    filter's error stands well above its usual level against the echo estimate (a low running quantile of
//    that ratio), or where the microphone carries sound while the far end is silent, and for a quarter of a
//    second around; so a block the filter cancels badly still counts, and the figure is what was removed.
//
// Units and conventions: samples as floats in -1..1, rates in hertz, delays in samples (positive when the
// microphone lags the reference). Transforms as in audio/fft.h: unscaled, bins 0..B of a 2B-point real
// transform. The result has exactly the microphone's length and is aligned with it sample for sample.
//
// A canceller is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/echo_delay_track.h"

namespace lumra {

// What the last process() run found and did.
struct EnhancedEchoReport {
    bool applied = false;                 // the cleaned result was returned
    std::optional<EchoDelayTrack> track;  // none: no echo found, the microphone is returned as it was
    double sampleRate = 0;
    // Microphone over result energy where only the far end is heard; none with less than a second of it.
    std::optional<float> echoReductionDb;
    float micDeltaDb = 0;  // energy of the result against the microphone's
};

class EnhancedEchoCanceller {
  public:
    static constexpr double filterSeconds = 0.42;     // room response covered by the adaptive filter
    static constexpr double marginSeconds = 0.01;     // filter span before the estimated direct path
    static constexpr double warmUpSeconds = 30.0;     // length of the first pass
    static constexpr double blockSeconds = 0.0213;    // block length, rounded to a power of two in samples
    static constexpr float suppressionFloor = 0.01f;  // lowest residual-suppression gain (-40 dB)
    static constexpr float overEstimate = 4.0f;       // residual echo estimate is weighted by this

    EnhancedEchoCanceller();
    EnhancedEchoCanceller(EnhancedEchoCanceller&&) noexcept;
    EnhancedEchoCanceller& operator=(EnhancedEchoCanceller&&) noexcept;
    ~EnhancedEchoCanceller();

    // A recording of any length, read a few blocks at a time (see audio/streaming_canceller.h): the cleaned
    // microphone, mic.size() samples, to `cleaned` in ascending blocks. False, with nothing or anything
    // handed to `cleaned`, when the microphone is to be kept as it came: the rate is not positive, either
    // track is shorter than two blocks, no echo is found, or the result comes out louder than the microphone.
    // Writes one "[aec] enhanced ..." line (standard error and ~/.lumra-aec.log) unless the input guard
    // rejected the call.
    bool analyse(SampleSource& mic, SampleSource& reference, double sampleRate, const SampleSink& cleaned);
    // After analyse() answered true, with the same tracks: the same cleaned samples again, bit for bit.
    void replay(SampleSource& mic, SampleSource& reference, const SampleSink& cleaned);

    // The same on buffers: the cleaned microphone of exactly mic.size() samples, or mic itself.
    std::vector<float> process(std::span<const float> mic, std::span<const float> reference,
                               double sampleRate);

    const EnhancedEchoReport& report() const { return report_; }

  private:
    struct Run;
    EnhancedEchoReport report_;
    std::unique_ptr<Run> run_;  // what replay() needs: the delay track and the filter after the first pass
};

// The one diagnostics line of a run (without the "lumra-capture: " prefix).
std::string formatEnhancedAecLine(const EnhancedEchoReport& report);

}  // namespace lumra
