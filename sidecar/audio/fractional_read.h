// A signal read between its samples: windowed-sinc interpolation (32 taps, Kaiser window, 1024 phases), exact
// at whole-sample positions, with a fast path for whole positions at step 1.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "audio/sample_source.h"

namespace lumra {

// out[i] = signal(position + step * i) for i < count, interpolated; the signal is zero outside its samples.
void readFractional(std::span<const float> signal, double position, double step, float* out, size_t count);
// The same from a track read where it lies: the stretch the positions need is read into `scratch` first.
// The values are those of the whole-buffer form, bit for bit.
void readFractional(SampleSource& signal, double position, double step, float* out, size_t count,
                    std::vector<float>& scratch);

}  // namespace lumra
