// The default canceller's echo delay plan: one delay per 10-second segment of a recording, by GCC-PHAT
// (audio/gcc_phat.h). The first segment searches +/-2 s around 0; each later one searches +/-0.3 s around the
// previous segment's delay and keeps that delay when its correlation has no clear peak (or its microphone
// window is too quiet). A positive delay D means the echo in mic[t] comes from reference[t - D].
//
// Estimates that are plainly wrong are mended, and nothing else changes:
//  - a peak within a few samples of lag 0 is checked on the segment with its edges faded: where the window
//    cuts through sound in both tracks the cut itself correlates at lag 0, and then the faded correlation's
//    peak is the estimate (or there is none);
//  - until a segment has an estimate, the next ones search as widely as the first; segments before the first
//    estimate take it;
//  - a delay that stands far from both neighbours while they agree takes the one before it;
//  - where the delay really changes between two segments, the moment is found to 50 ms by comparing the two
//    delays over stretches of both segments, and the new delay holds from there.
//
// The plan is made in one pass over the whole recording before any echo is suppressed, reading each segment
// from the tracks where they lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/gcc_phat.h"
#include "audio/sample_source.h"

namespace lumra {

// One 10-second stretch of the recording and the echo delay used for it.
struct Seg {
    int64_t start = 0;  // index of the segment's first microphone sample
    int64_t delay = 0;  // lag in samples, positive when the microphone lags the reference

    bool operator==(const Seg&) const = default;
};

// Segment length and search radii at a sample rate.
struct DelayPlanShape {
    int64_t length;       // 10 s, at least 1024 samples
    int64_t firstRadius;  // +/-2 s around 0 for the first segment
    int64_t trackRadius;  // +/-0.3 s (at least 1024) around the previous delay
};
DelayPlanShape delayPlanShape(double sampleRate);

struct EchoDelayPlan {
    std::vector<Seg> segments;  // one per 10-second segment, ascending from start 0: the delay each was given
    std::vector<Seg>
        runs;  // where each delay holds: the segments, with a start moved where the delay changed
};

// The plan of a microphone track of mic.size() samples (at least one segment). The correlations run on up to
// `workerLimit` threads beside the caller's, with correlators from `pool` (it holds at least one; siblings
// are added as needed). The result does not depend on the number of threads.
EchoDelayPlan planEchoDelays(SampleSource& mic, SampleSource& reference, double sampleRate,
                             std::vector<PhatCorrelator>& pool, size_t workerLimit);

}  // namespace lumra
