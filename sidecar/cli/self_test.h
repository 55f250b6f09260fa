// Built-in acceptance test of the echo canceller on deterministic synthetic signals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumra {

// Prints one PASS/FAIL line per case and a summary line; true when every case passed.
bool runEchoCancellerSelfTests();

// The suite's noise source: a 64-bit linear congruential generator (MMIX constants). Each sample takes one
// step.
class SelfTestNoise {
  public:
    static constexpr uint64_t seed = 0x9E3779B97F4A7C15ull;

    // Uniform in [0, 1): the upper 32 bits of the next state, times 2^-32, in single precision.
    float nextUnit();
    // `count` samples uniform in [-amplitude, amplitude).
    std::vector<float> noise(size_t count, float amplitude);
    uint64_t state() const { return state_; }

  private:
    uint64_t state_ = seed;
};

}  // namespace lumra
