#include "audio/echo_delay_plan.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

#include "audio/segment_correlations.h"

namespace lumra {

namespace {

constexpr double kSegmentSeconds = 10.0;
constexpr double kFirstSearchSeconds = 2.0;
constexpr double kTrackSeconds = 0.3;
constexpr int64_t kMinSpan = 1024;

// Correlation threads to run beside the caller's for `segmentCount` segments, with that many correlators in
// `pool` (fewer threads when a correlator cannot be had).
size_t prepareWorkers(std::vector<PhatCorrelator>& pool, size_t workerLimit, size_t segmentCount) {
    const size_t cores = std::thread::hardware_concurrency();
    const size_t workers = segmentCount < 2 || cores < 2 ? 0 : std::min({workerLimit, cores, segmentCount});
    while (pool.size() < workers) {
        std::optional<PhatCorrelator> c = pool.front().sibling();
        if (!c) return pool.size();
        pool.push_back(std::move(*c));
    }
    return workers;
}

}  // namespace

DelayPlanShape delayPlanShape(double sampleRate) {
    // Rates beyond any real device would overflow the conversions; 10^15 samples is longer than any track.
    auto samples = [sampleRate](double seconds) {
        return static_cast<int64_t>(std::min(std::floor(seconds * sampleRate), 1e15));
    };
    return {std::max(samples(kSegmentSeconds), kMinSpan), samples(kFirstSearchSeconds),
            std::max(samples(kTrackSeconds), kMinSpan)};
}

std::vector<Seg> planEchoDelays(SampleSource& mic, SampleSource& reference, double sampleRate,
                                std::vector<PhatCorrelator>& pool, size_t workerLimit) {
    const DelayPlanShape shape = delayPlanShape(sampleRate);
    const int64_t length = mic.size();
    const auto segmentCount = static_cast<size_t>((length + shape.length - 1) / shape.length);
    SegmentCorrelations correlations(pool, prepareWorkers(pool, workerLimit, segmentCount), mic, reference,
                                     shape.length, segmentCount);
    std::vector<Seg> segs;
    segs.reserve(segmentCount);
    for (size_t i = 0; i < segmentCount; ++i) {
        const int64_t center = i == 0 ? 0 : segs.back().delay;
        const PhatCorrelator* c = correlations.get(i);
        const std::optional<int64_t> found =
            c ? c->peak(center, i == 0 ? shape.firstRadius : shape.trackRadius) : std::nullopt;
        correlations.release(i);
        segs.push_back({static_cast<int64_t>(i) * shape.length, found.value_or(center)});
    }
    return segs;
}

}  // namespace lumra
