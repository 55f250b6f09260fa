// Speech for the echo benches and live tests: sentences spoken by espeak-ng (one voice for the far end,
// another for the near end), brought to 48 kHz and levelled, and the band-limited interpolator that does it
// (and that the benches use for their echo paths).
#pragma once

#include <sys/resource.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "lumra/outcome.h"

namespace lumra::material {

constexpr double kRate = 48000.0;
constexpr float kTalkerRms = 0.1f;  // -20 dBFS while speaking

// 64-tap Blackman-windowed sinc, 4096 phases, linear between phases.
class Interpolator {
  public:
    static constexpr int half = 32;
    static constexpr int phases = 4096;

    Interpolator();
    // out[i] = x(position + step * i); x is zero outside its samples.
    std::vector<float> read(const std::vector<float>& x, double position, double step, size_t count) const;
    float at(const std::vector<float>& x, double position) const;

  private:
    std::vector<double> table_;
};

extern const std::array<const char*, 10> kFarSentences;
extern const std::array<const char*, 10> kNearSentences;
extern const char* const kFarVoice;   // espeak-ng voice of the far end
extern const char* const kNearVoice;  // and of the near end

// Runs a program (looked up on PATH) with its standard error thrown away and waits for it; true when it ran
// and exited 0. `usage`, when given, gets what the program used.
bool runQuietly(const std::vector<std::string>& argv, rusage* usage = nullptr);

// Each sentence at 48 kHz, levelled to kTalkerRms over its voiced samples. Rendered once with espeak-ng and
// kept as "<name>-<index>.wav" in `cache`; fails with a sentence for the user when espeak-ng cannot be run.
Outcome<std::vector<std::vector<float>>> speechOf(const std::filesystem::path& cache, const std::string& name,
                                                  const std::string& voice,
                                                  const std::array<const char*, 10>& sentences,
                                                  const Interpolator& interpolator);

}  // namespace lumra::material
