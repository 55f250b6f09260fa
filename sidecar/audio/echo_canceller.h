// Offline acoustic echo suppression for a microphone track, given the system-audio track it hears.
//
// Delay: one echo delay per 10-second segment by GCC-PHAT (cross-spectrum whitened to unit magnitude, inverse
// transform, largest |r| inside a search window). The first segment searches +/-2 s, later ones track the
// previous delay within +/-0.3 s. A positive delay D means the echo in mic[t] comes from reference[t - D].
//
// Suppression: STFT with a periodic square-root Hann window (1024-sample frames, hop 512, window applied
// before analysis and after synthesis). In frames where the delay-aligned reference is active, each bin is
// scaled by a gain derived from the smoothed mic/reference coherence: bins the reference explains fall to a
// floor, others stay. An energy check keeps the original microphone when the result comes out louder than it
// should.
//
// Transform conventions: forward X[k] = sum x[n] e^(-2 pi i k n / N) and inverse without scaling; bins 0..N/2
// of real signals (the others are their conjugates).
//
// A run reads the tracks a segment at a time and hands the cleaned microphone on in order, so a recording of
// any length is cleaned in bounded memory. analyse() makes the delay plan, runs the spectral averages over
// the whole track (in order: each frame's depend on the frames before; the transforms they need are made on
// other threads) keeping what they were at every segment's start, and from those makes the cleaned track
// segment by segment on several threads, and decides whether it is kept; replay() makes it again.
//
// A canceller is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/echo_delay_plan.h"
#include "audio/sample_source.h"

namespace lumra {

// What the last run of process() saw and did.
struct EchoCounters {
    int64_t dFrames = 0;   // frames analysed
    int64_t dFarEnd = 0;   // frames with far-end activity
    int64_t dActive = 0;   // frames in which suppression engaged
    float dCohSum = 0.0f;  // sum of each frame's maximum sqrt(coherence)
    float dCohMax = 0.0f;  // largest per-frame maximum sqrt(coherence)
};

class EchoCanceller {
  public:
    static constexpr int64_t frame = 1024;     // STFT frame and DFT length
    static constexpr int64_t hop = frame / 2;  // 50 % overlap
    static constexpr int64_t corrN = 1 << 20;  // correlation DFT length
    static constexpr float avgLambda = 0.85f;  // smoothing factor of the spectral averages
    static constexpr float overSub = 1.5f;     // over-subtraction factor of the gain rule
    static constexpr float floorEcho = 0.08f;  // lowest gain applied

    // No canceller when a transform plan cannot be made.
    static std::optional<EchoCanceller> create();

    EchoCanceller(EchoCanceller&&) noexcept;
    EchoCanceller& operator=(EchoCanceller&&) noexcept;
    EchoCanceller(const EchoCanceller&) = delete;
    EchoCanceller& operator=(const EchoCanceller&) = delete;
    ~EchoCanceller();

    // Cleaned microphone of exactly mic.size() samples, or mic itself when the buffers are shorter than one
    // frame, the rate is not positive, or the energy check rejects the result. Writes one "[aec]" diagnostics
    // line (standard error and ~/.lumra-aec.log) unless the input guard rejected the call.
    std::vector<float> process(std::span<const float> mic, std::span<const float> reference,
                               double sampleRate);

    // process() a block at a time: the cleaned samples go to `cleaned` in order, mic.size() of them, and the
    // answer says whether they are the result (false: mic itself is; then `cleaned` may have received
    // nothing, when the input guard rejected the call, or the whole rejected candidate).
    bool analyse(SampleSource& mic, SampleSource& reference, double sampleRate, const SampleSink& cleaned);
    // After analyse() answered true, with the same sources: the same cleaned samples again, bit for bit.
    void replay(SampleSource& mic, SampleSource& reference, const SampleSink& cleaned);

    // GCC-PHAT lag of mic against reference over [at, at + window), searched in center +/- radius. No result
    // when the microphone window is too quiet or the correlation has no clear peak.
    std::optional<int64_t> bestLag(std::span<const float> mic, std::span<const float> reference, int64_t at,
                                   int64_t window, int64_t center, int64_t radius);

    // At most this many threads correlate segments, and replay segments, alongside the caller's (default 8; 0
    // keeps all work on the caller's thread). The result does not depend on it.
    void setWorkerLimit(size_t workers);

    // The analysis/synthesis window, frame values.
    std::span<const float> window() const;
    // Counters and segment plan of the last analyse() (or process()) run.
    EchoCounters counters() const;
    const std::vector<Seg>& segments() const;

  private:
    struct State;
    struct Suppressor;
    explicit EchoCanceller(std::unique_ptr<State> state);

    // Readies the suppressors for segments of `segmentLength`; how many threads beside the caller's to use.
    size_t prepareWorkers(size_t segmentCount, int64_t segmentLength);
    // compute(suppressor, mic, reference, i) for every segment on `workers` threads, each with a suppressor
    // and clones of the sources of its own, and use(i) on the caller's thread in ascending order of i, at
    // most `ahead` segments behind; both on the caller's thread without workers.
    template <class Compute, class Use>
    void overSegments(SampleSource& mic, SampleSource& reference, size_t workers, size_t ahead,
                      Compute compute, Use use);

    // The mean squares are those of the microphone as it came in and of the cleaned candidate.
    void emitDiagnostics(const std::vector<Seg>& segs, double sampleRate, bool applied,
                         float originalMeanSquare, float cleanedMeanSquare) const;

    std::unique_ptr<State> s_;  // transform plans, window, averages and working buffers
};

}  // namespace lumra
