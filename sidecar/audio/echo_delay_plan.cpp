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
// Mending: the first estimate and a peak this close to lag 0 are checked on faded edges (faded over
// kFadeSeconds); a delay this far from both neighbours that agree this well is a wrong one; a change of more
// than kChangeSeconds between two segments is a real change, found to a stretch.
constexpr double kCutLagSeconds = 0.0002;  // 10 samples at 48 kHz
constexpr double kFadeSeconds = 0.01;
constexpr double kFarSeconds = 0.005;
constexpr double kAgreeSeconds = 0.005;
constexpr double kChangeSeconds = 0.01;
constexpr double kStretchSeconds = 0.05;
constexpr double kAsGood = 0.05;               // of the summed stretch correlations
constexpr double kCreepSeconds = 0.002;        // a delay seconds old may have crept this far
constexpr double kCreepStepSeconds = 0.00017;  // 8 samples at 48 kHz: speech correlates that broadly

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

// A segment whose found delay stands more than kFarSeconds from both neighbours while those agree within
// kAgreeSeconds takes the delay before it.
void mendLoneDelays(std::vector<Seg>& segs, const std::vector<std::optional<int64_t>>& found, double rate) {
    const auto far = static_cast<int64_t>(kFarSeconds * rate),
               agree = static_cast<int64_t>(kAgreeSeconds * rate);
    for (size_t i = 1; i + 1 < segs.size(); ++i) {
        const int64_t before = segs[i - 1].delay, after = segs[i + 1].delay, d = segs[i].delay;
        if (found[i] && std::llabs(before - after) <= agree && std::llabs(d - before) > far &&
            std::llabs(d - after) > far)
            segs[i].delay = before;
    }
}

// The best normalised correlation of mic against the reference over [begin, begin + m.size()) at delays
// within
// +/- kCreepSeconds of `delay` (in steps of kCreepStepSeconds): a path that creeps is still recognised after
// seconds.
double fitNear(SampleSource& mic, SampleSource& reference, int64_t begin, int64_t delay, double rate,
               std::vector<float>& m, std::vector<float>& r) {
    const auto creep = static_cast<int64_t>(kCreepSeconds * rate);
    const auto step = std::max<int64_t>(1, static_cast<int64_t>(kCreepStepSeconds * rate));
    mic.read(begin, m);
    r.resize(m.size() + static_cast<size_t>(2 * creep));
    reference.read(begin - delay - creep, r);
    double mm = 0;
    for (float v : m) mm += static_cast<double>(v) * v;
    if (mm <= 0) return 0.0;
    double best = 0;
    for (int64_t lag = 0; lag <= 2 * creep; lag += step) {
        double mr = 0, rr = 0;
        const float* x = r.data() + (2 * creep - lag);  // the reference delay + lag - creep earlier
        for (size_t i = 0; i < m.size(); ++i) {
            mr += static_cast<double>(m[i]) * x[i];
            rr += static_cast<double>(x[i]) * x[i];
        }
        if (rr > 0) best = std::max(best, mr / std::sqrt(mm * rr));
    }
    return best;
}

// Where, between the start of run i - 1 and the end of run i's segment, the old delay stops explaining the
// microphone and the new one starts: the boundary between 50 ms stretches that best agrees with the old delay
// before it and the new one after it (the last of those about as good: a change in a pause keeps the old
// delay's echo until the next sound). Kept strictly between the neighbouring runs' starts.
int64_t changeAt(SampleSource& mic, SampleSource& reference, const std::vector<Seg>& runs, size_t i,
                 int64_t segmentLength, double rate) {
    const auto stretch = static_cast<int64_t>(kStretchSeconds * rate);
    const int64_t from = runs[i - 1].start, to = std::min(mic.size(), runs[i].start + segmentLength);
    std::vector<float> m(static_cast<size_t>(stretch)), r(static_cast<size_t>(stretch));
    std::vector<double> gain;  // per stretch: how much better the new delay explains it than the old
    for (int64_t s = from; s + stretch <= to; s += stretch)
        gain.push_back(fitNear(mic, reference, s, runs[i].delay, rate, m, r) -
                       fitNear(mic, reference, s, runs[i - 1].delay, rate, m, r));
    std::vector<double> score(gain.size() + 1);
    double sum = 0;
    for (double g : gain) sum += g;
    double best = -INFINITY;
    for (size_t k = 0; k <= gain.size(); ++k) {
        score[k] = sum;
        best = std::max(best, sum);
        if (k < gain.size()) sum -= gain[k];
    }
    size_t boundary = 0;
    for (size_t k = 0; k <= gain.size(); ++k)
        if (score[k] >= best - kAsGood) boundary = k;
    const int64_t at = from + static_cast<int64_t>(boundary) * stretch;
    const int64_t next = i + 1 < runs.size() ? runs[i + 1].start : mic.size();
    return std::clamp<int64_t>(at, runs[i - 1].start + 1, next - 1);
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

EchoDelayPlan planEchoDelays(SampleSource& mic, SampleSource& reference, double sampleRate,
                             std::vector<PhatCorrelator>& pool, size_t workerLimit) {
    const DelayPlanShape shape = delayPlanShape(sampleRate);
    const int64_t length = mic.size();
    const auto segmentCount = static_cast<size_t>((length + shape.length - 1) / shape.length);
    const auto cutLag = static_cast<int64_t>(kCutLagSeconds * sampleRate);
    std::vector<std::optional<int64_t>> found(segmentCount);
    std::optional<PhatCorrelator> faded;  // made for the first estimate near lag 0
    {
        SegmentCorrelations correlations(pool, prepareWorkers(pool, workerLimit, segmentCount), mic,
                                         reference, shape.length, segmentCount);
        std::optional<int64_t> last;  // the latest delay, found or kept
        bool anyFound = false;
        for (size_t i = 0; i < segmentCount; ++i) {
            const int64_t center = last.value_or(0);
            const int64_t radius = anyFound ? shape.trackRadius : shape.firstRadius;
            const PhatCorrelator* c = correlations.get(i);
            std::optional<int64_t> lag = c ? c->peak(center, radius) : std::nullopt;
            correlations.release(i);
            // The first estimate comes from the widest search, where an edge's cut can outdo a short stretch
            // of echo at any lag: it is checked on faded edges too.
            if (lag && (std::llabs(*lag) <= cutLag || !anyFound)) {
                if (!faded) faded = pool.front().sibling();
                const int64_t at = static_cast<int64_t>(i) * shape.length;
                const auto fade = static_cast<int64_t>(kFadeSeconds * sampleRate);
                if (faded && faded->correlate(mic, reference, at, shape.length, fade)) {
                    const std::optional<int64_t> again = faded->peak(center, radius);
                    if (!again || std::llabs(*again - *lag) > cutLag) lag = again;
                }
            }
            found[i] = lag;
            if (lag) last = lag, anyFound = true;
        }
    }

    EchoDelayPlan plan;
    plan.segments.reserve(segmentCount);
    std::optional<int64_t> first;
    for (const auto& f : found)
        if (f && !first) first = f;
    for (size_t i = 0; i < segmentCount; ++i) {
        const int64_t kept = plan.segments.empty() ? first.value_or(0) : plan.segments.back().delay;
        plan.segments.push_back({static_cast<int64_t>(i) * shape.length, found[i].value_or(kept)});
    }
    mendLoneDelays(plan.segments, found, sampleRate);
    plan.runs = plan.segments;
    for (size_t i = 1; i < plan.runs.size(); ++i)
        if (std::llabs(plan.runs[i].delay - plan.runs[i - 1].delay) >
            static_cast<int64_t>(kChangeSeconds * sampleRate))
            plan.runs[i].start = changeAt(mic, reference, plan.runs, i, shape.length, sampleRate);
    return plan;
}

}  // namespace lumra
