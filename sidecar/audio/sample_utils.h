// Small operations on mono float buffers used by the finish pipeline: linear resampling, level statistics and
// peak normalisation.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumra {

// Linear interpolation without filtering. Returns the input unchanged when a rate is not positive, the buffer
// is empty, the rates differ by 1 Hz or less, or the result would have fewer than two samples.
std::vector<float> resampleLinear(const std::vector<float>& samples, double from, double to);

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

// Mean of the squares, accumulated in double so long buffers stay accurate; 0 for an empty buffer.
float meanSquare(std::span<const float> samples);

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
