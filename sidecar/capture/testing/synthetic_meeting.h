// A synthetic meeting of any length for the benchmarks and the long-recording tests, made a block at a time:
// speech-like noise in 150 ms bursts every 250 ms, the far end and the near end taking turns every 5 s, and
// the far end heard back in the microphone 20 ms late at half its level.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "capture/sample_journal.h"

namespace lumra::testing {

class SyntheticMeeting {
  public:
    static constexpr double kRate = 48000;
    static constexpr float kLevel = 0.3f;
    static constexpr std::size_t kEchoDelay = 960;  // 20 ms

    // The next sys.size() samples of both tracks (sys and mic of the same size).
    void next(std::span<float> sys, std::span<float> mic) {
        const auto burst = static_cast<std::size_t>(0.15 * kRate),
                   cycle = static_cast<std::size_t>(0.25 * kRate);
        const auto turn = static_cast<std::size_t>(5 * kRate);
        for (std::size_t j = 0; j < sys.size(); ++j, ++i_) {
            farSeed_ = farSeed_ * 1664525u + 1013904223u;
            nearSeed_ = nearSeed_ * 22695477u + 1u;
            const bool talking = (i_ % cycle) < burst;
            const bool farTurn = (i_ / turn) % 2 == 0;
            const float far =
                talking && farTurn ? kLevel * (static_cast<float>(farSeed_ >> 8) / 8388608.0f - 1.0f) : 0.0f;
            const float near = talking && !farTurn
                                   ? kLevel * (static_cast<float>(nearSeed_ >> 8) / 8388608.0f - 1.0f)
                                   : 0.0f;
            const float echo = history_[i_ % kEchoDelay];  // the far end kEchoDelay samples ago (0 at first)
            history_[i_ % kEchoDelay] = far;
            sys[j] = far;
            mic[j] = near + 0.5f * echo;
        }
    }

  private:
    std::size_t i_ = 0;
    uint32_t farSeed_ = 1, nearSeed_ = 2;
    std::vector<float> history_ = std::vector<float>(kEchoDelay, 0.0f);
};

// Records `frames` of the synthetic meeting into a journal at `path` the way the capture session does (10 ms
// blocks of each source), flushing every second of audio so that nothing piles up in memory. False (said on
// standard error) when the journal could not be written.
inline bool recordSyntheticJournal(const std::string& path, std::size_t frames, bool echoCancel = true) {
    constexpr std::size_t kBlock = 480;  // 10 ms at 48 kHz, about what the sound server delivers at a time
    auto journal = SampleJournal::create(path, echoCancel);
    if (!journal.ok()) {
        std::fprintf(stderr, "cannot create the journal: %s\n", journal.error().c_str());
        return false;
    }
    SyntheticMeeting meeting;
    std::vector<float> sys(kBlock), mic(kBlock);
    for (std::size_t first = 0; first < frames; first += kBlock) {
        const std::size_t n = std::min(kBlock, frames - first);
        meeting.next(std::span(sys).first(n), std::span(mic).first(n));
        journal.value()->append(TrackId::system, SyntheticMeeting::kRate, 0,
                                std::span<const float>(sys).first(n));
        journal.value()->append(TrackId::mic, SyntheticMeeting::kRate, 0,
                                std::span<const float>(mic).first(n));
        if ((first / kBlock) % 100 == 99) journal.value()->flushNow();
    }
    auto closed = journal.value()->close();
    if (!closed.ok()) std::fprintf(stderr, "cannot write the journal: %s\n", closed.error().c_str());
    return closed.ok();
}

}  // namespace lumra::testing
