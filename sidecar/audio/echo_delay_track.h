// Where the far end is heard in a microphone recording, as it moves: the echo delay as a function of time.
//
// A live echo path does not keep one delay. Two sound cards' clocks run apart (a steady drift of tens to
// hundreds of ppm), a loopback or a driver adjusting its latency makes it creep, not quite linearly, and an
// underrun or a device change makes it jump. The track is a list of pieces; within a piece the delay changes
// smoothly (linear between knots), between pieces it jumps at a switch time.
//
// Method (a first pass over the recording, reading a few windows at a time): GCC-PHAT (cross-spectrum
// whitened to unit magnitude, window edges faded so that a cut through speech is not taken for an echo at lag
// 0) over up to 48 windows of 0.7 s against a reference range of -0.1 .. +1 s gives the delay's levels; then
// windows of 0.34 s, one a second where both sides are active, correlated within +/-2 ms of the level nearby
// give delays with sub-sample precision (parabola through the peak). Points that agree form pieces; a single
// point that agrees with neither neighbour is dropped; where two points in a row agree on a new level the
// delay has jumped, and the moment of the jump is found by comparing the two delays over 50 ms stretches in
// between. Each piece is smoothed by local linear regression over +/-3 s.
//
// Units: times are microphone sample indices, delays in samples, positive when the echo in mic[t] comes from
// reference[t - delay(t)].
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/sample_source.h"

namespace lumra {

struct DelayKnot {
    double t;          // microphone sample
    double delay;      // samples
    double slope = 0;  // change of the delay per sample there
};

struct DelayPiece {
    double begin;                  // first microphone sample the piece holds for (-inf for the first)
    std::vector<DelayKnot> knots;  // ascending in t
};

class EchoDelayTrack {
  public:
    // Beyond its first and last knot a piece goes on at the slope it has there for up to `reach` samples, and
    // holds its delay after that.
    EchoDelayTrack(std::vector<DelayPiece> pieces, double reach);

    // Delay at microphone sample t, and its change per sample there.
    double at(double t) const { return atIn(pieceAt(t), t); }
    double slope(double t) const { return slopeIn(pieceAt(t), t); }
    // The same as one piece has it, wherever t is (held beyond the piece's knots).
    double atIn(size_t piece, double t) const;
    double slopeIn(size_t piece, double t) const;
    // The piece that holds t; pieces change only where the delay jumps.
    size_t pieceAt(double t) const;
    // The first jump after t (the start of the next piece), or none.
    std::optional<double> nextJump(double t) const;

    const std::vector<DelayPiece>& pieces() const { return pieces_; }
    size_t knots() const;
    // Over the whole track: the median delay, the first and last delay, and the duration-weighted mean slope
    // of the pieces that span at least `minSpan` samples (none when none does).
    double medianDelay() const;
    double firstDelay() const;
    double lastDelay() const;
    std::optional<double> drift(double minSpan) const;

  private:
    std::vector<DelayPiece> pieces_;
    double reach_;
};

// No track when no window shows a clear echo (no far end, no echo, or too short to tell).
std::optional<EchoDelayTrack> estimateEchoDelayTrack(SampleSource& mic, SampleSource& reference,
                                                     double sampleRate);

}  // namespace lumra
