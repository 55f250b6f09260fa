// Where, and at what clock rate, the far end is heard in a whole microphone recording.
//
// The echo delay is modelled as one straight line over the recording, delay(t) = delay + drift * t, where t
// is a microphone sample index and delay(t) is in samples: a positive delay means the echo in mic[t] comes
// from reference[t - delay(t)]. A non-zero drift is the two sound cards' clocks running apart (300 ppm =
// 3e-4).
//
// Method: GCC-PHAT (cross-spectrum whitened to unit magnitude) over evenly spaced windows of a few hundred
// milliseconds with far-end activity, each giving a delay at its centre with sub-sample precision (parabola
// through the peak); a Theil-Sen line through those delays, refined by least squares over the windows that
// agree with it. A second round correlates longer windows against the reference already warped by the first
// line, where the peaks are sharp because the drift no longer smears them, and corrects the line by what is
// left. Windows without a clear peak (near end alone, silence, unrelated audio) are left out.
//
// The reference is read at fractional positions by windowed-sinc interpolation (32 taps, Kaiser window,
// 1024 phases), exact at whole-sample positions.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "audio/sample_source.h"

namespace lumra {

struct EchoAlignment {
    double delay = 0;  // samples, at microphone sample 0
    double drift = 0;  // change of the delay per microphone sample (dimensionless; 1e-6 = 1 ppm)
    int windows = 0;   // windows of the final round whose correlation peak was clear

    double at(double t) const { return delay + drift * t; }
};

// No result when no window shows a clear echo (no far end, no echo, or too short to tell). Reads the tracks
// a window at a time: one pass for their energy, then a few dozen windows.
std::optional<EchoAlignment> estimateEchoAlignment(SampleSource& mic, SampleSource& reference,
                                                   double sampleRate);
std::optional<EchoAlignment> estimateEchoAlignment(std::span<const float> mic,
                                                   std::span<const float> reference, double sampleRate);

// out[i] = signal(position + step * i) for i < count, interpolated; the signal is zero outside its samples.
void readFractional(std::span<const float> signal, double position, double step, float* out, size_t count);
// The same from a track read where it lies: the stretch the positions need is read into `scratch` first.
// The values are those of the whole-buffer form, bit for bit.
void readFractional(SampleSource& signal, double position, double step, float* out, size_t count,
                    std::vector<float>& scratch);

}  // namespace lumra
