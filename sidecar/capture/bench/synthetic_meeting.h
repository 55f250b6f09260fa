// A synthetic two-source meeting for the benchmarks: speech-like noise bursts (150 ms every 250 ms), the far
// end and the near end taking turns every 5 s, and the far end's echo (half its level, 20 ms late) in the
// microphone. Made block by block, so that an hour never has to be held to be written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lumra::bench {

class SyntheticMeeting {
  public:
    static constexpr double kRate = 48000;

    // Fills the next `sys.size()` frames of both tracks; `mic` has the same size.
    void next(std::span<float> sys, std::span<float> mic);

  private:
    static constexpr std::size_t kEchoDelay = 960;  // frames (20 ms)
    std::size_t frame_ = 0;                         // frames made so far
    uint32_t farSeed_ = 1, nearSeed_ = 2;
    float echoLine_[kEchoDelay] = {};  // the last kEchoDelay far-end frames, as a ring
};

}  // namespace lumra::bench
