// Small operations on mono float buffers used by the finish pipeline: level statistics and peak
// normalisation, on whole buffers or on tracks taken a block at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumra {

// Largest absolute sample value (NaN samples are never taken); 0 for an empty buffer.
float peak(std::span<const float> samples);

// Percentage (0..100) of samples whose absolute value is at least 0.999; 0 for an empty buffer.
float clipPct(std::span<const float> samples);

// What `peak` and `clipPct` report, gathered in one pass.
struct Levels {
    float peak = 0.0f;
    std::size_t clipped = 0;  // samples whose absolute value is at least 0.999
    std::size_t count = 0;
    float clipPct() const;
};

// The levels of a, of b and of their element-wise sum a[i] + b[i] (as long as the longer of the two, which
// alone makes up the sum beyond the shorter one's end), from one pass over both buffers.
struct PairLevels {
    Levels a;
    Levels b;
    Levels sum;
};
PairLevels levelsOfPair(std::span<const float> a, std::span<const float> b);

// Raised-cosine fades over the first and last `fade` samples of x (at most half of it each), so that a window
// cut out of a longer signal does not begin or end with a step.
void fadeEdges(std::span<float> x, std::size_t fade);

// Mean of the squares, accumulated in double so long buffers stay accurate; 0 for an empty buffer.
float meanSquare(std::span<const float> samples);

// meanSquare of a track of `count` samples taken a block at a time, in order: the same figure, bit for bit,
// whatever the blocks.
class MeanSquare {
  public:
    explicit MeanSquare(std::size_t count) : count_(count), lanesEnd_(count / kLanes * kLanes) {}
    void add(std::span<const float> samples);
    float value() const;

  private:
    static constexpr std::size_t kLanes =
        4;  // partial sums over every fourth sample keep the loop vectorisable
    std::size_t count_;
    std::size_t lanesEnd_;  // samples from here on (fewer than four) all go to the first sum
    std::size_t taken_ = 0;
    double sums_[kLanes] = {0, 0, 0, 0};
};

// levelsOfPair of two tracks taken a block at a time, in order: the same figures whatever the blocks.
class PairLevelsAccumulator {
  public:
    // Blocks of the same stretch of both tracks; b may be shorter than a, or a than b, only where that track
    // has ended.
    void add(std::span<const float> a, std::span<const float> b);
    const PairLevels& levels() const { return levels_; }

  private:
    PairLevels levels_;
};

// One gain for the whole buffer so that its peak reaches `target`, at most `maxGain`, results limited to
// -1..1. Leaves buffers whose peak is at or below `minPeak` alone. Logs one "normalize: ..." line when it
// acts or declines because of the floor.
void normalizeInPlace(std::vector<float>& samples, float target, float maxGain, float minPeak);

// What normalizeInPlace does to a buffer whose peak is `peak`: the gain, none when it leaves the buffer
// alone, and the line it logs (empty when it says nothing).
struct Normalization {
    std::optional<float> gain;
    std::string line;
};
Normalization normalizationFor(float peak, float target, float maxGain, float minPeak);

// One sample as normalizeInPlace leaves it under `gain`: scaled and limited to -1..1, a NaN becoming 1.
inline float applyGain(float x, float gain) {
    const float v = gain * x;
    const float high = v < 1.0f ? v : 1.0f;
    return high > -1.0f ? high : -1.0f;
}

}  // namespace lumra
