// Small operations on mono float buffers used by the finish pipeline: linear resampling, level statistics and
// peak normalisation.
#pragma once

#include <span>
#include <vector>

namespace lumra {

// Linear interpolation without filtering. Returns the input unchanged when a rate is not positive, the buffer
// is empty, the rates differ by 1 Hz or less, or the result would have fewer than two samples.
std::vector<float> resampleLinear(const std::vector<float>& samples, double from, double to);

// Largest absolute sample value (NaN samples are never taken); 0 for an empty buffer.
float peak(std::span<const float> samples);

// Percentage (0..100) of samples whose absolute value is at least 0.999; 0 for an empty buffer.
float clipPct(std::span<const float> samples);

// Mean of the squares, accumulated in double so long buffers stay accurate; 0 for an empty buffer.
float meanSquare(std::span<const float> samples);

// One gain for the whole buffer so that its peak reaches `target`, at most `maxGain`, results limited to
// -1..1. Leaves buffers whose peak is at or below `minPeak` alone. Logs one "normalize: ..." line when it
// acts or declines because of the floor.
void normalizeInPlace(std::vector<float>& samples, float target, float maxGain, float minPeak);

}  // namespace lumra
