/*
 * Generates the meeting block by block: two LCGs give far- and near-end noise, the frame count
 * gates bursts and turns, and a ring of past far-end frames puts a late, halved echo in the mic;
 * all state carries across calls.
 */
#include "synthetic_meeting.h"

namespace lumra::bench {

namespace {
constexpr float kLevel = 0.3f;
constexpr float kEchoGain = 0.5f;
constexpr auto kBurst = static_cast<std::size_t>(0.15 * SyntheticMeeting::kRate);
constexpr auto kCycle = static_cast<std::size_t>(0.25 * SyntheticMeeting::kRate);
constexpr auto kTurn = static_cast<std::size_t>(5 * SyntheticMeeting::kRate);

float noise(uint32_t seed) {
    // The top 24 bits (0 to 16777215) divided by 2^23 span 0 to 2; minus 1 gives -1 to 1, scaled
    // to ±0.3.
    return kLevel * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
}
}  // namespace

void SyntheticMeeting::next(std::span<float> sys, std::span<float> mic) {
    for (std::size_t i = 0; i < sys.size(); ++i, ++frame_) {
        farSeed_ = farSeed_ * 1664525u + 1013904223u;
        nearSeed_ = nearSeed_ * 22695477u + 1u;
        const bool talking = (frame_ % kCycle) < kBurst;
        const bool farTurn = (frame_ / kTurn) % 2 == 0;
        sys[i] = talking && farTurn ? noise(farSeed_) : 0.0f;
        const float near = talking && !farTurn ? noise(nearSeed_) : 0.0f;
        float& delayed = echoLine_[frame_ % kEchoDelay];  // the far end kEchoDelay frames ago (0 before it)
        mic[i] = near + kEchoGain * delayed;
        delayed = sys[i];
    }
}

}  // namespace lumra::bench
