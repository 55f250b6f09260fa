// GCC-PHAT: generalised cross-correlation with phase-transform weighting, over 2^20-point transforms.
//
// The two windows (microphone and reference, same start index) are zero-padded to corrN samples; the cross-
// spectrum A conj(B) is whitened to unit magnitude (plus a small guard) and transformed back, giving
// r[tau] = sum_n a[n + tau] b[n] with the spectral colour removed. The value for lag L is r[L mod corrN];
// windows are at most corrN / 2 long, so lags up to +/-corrN / 2 do not wrap around.
//
// One correlator holds about 16 MiB of transform buffers, allocated once. Different correlators may run on
// different threads at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "audio/fft.h"
#include "audio/sample_source.h"

namespace lumra {

class PhatCorrelator {
  public:
    static constexpr int64_t length = 1 << 20;        // transform length
    static constexpr int64_t maxWindow = length / 2;  // longest window used

    static std::optional<PhatCorrelator> create();
    // Another correlator with buffers of its own and this one's transform plans (no planning cost).
    std::optional<PhatCorrelator> sibling() const;

    // Correlates mic and reference over [at, at + min(window, maxWindow)), samples outside the tracks
    // reading as 0. False, with nothing computed, when the microphone window's mean square is below 10^-6.
    // With `fade` > 0 both windows fade in and out over that many samples (raised cosine): where a window's
    // edges cut through sound in both tracks, the cuts themselves correlate at lag 0, most of all in the
    // bands that hold no sound (above a voice's highest harmonics), and faded edges do not.
    bool correlate(SampleSource& mic, SampleSource& reference, int64_t at, int64_t window, int64_t fade = 0);

    // The lag in center - radius .. center + radius with the largest |r| (the earliest among equals), from
    // the last successful correlate(); none when radius is negative or the peak is below 3 times r's RMS.
    std::optional<int64_t> peak(int64_t center, int64_t radius) const;

  private:
    PhatCorrelator(RealFft inputs, RealFft whitened);

    RealFft inputs_;    // the two windows in place, then their spectra A and B
    RealFft whitened_;  // whitened cross-spectrum in, correlation r out
    float rms_ = 0.0f;  // RMS of r over all lags
};

}  // namespace lumra
