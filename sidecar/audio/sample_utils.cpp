#include "audio/sample_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/format.h"
#include "core/log.h"

namespace lumra {

namespace {
constexpr double kSameRateTolerance = 1.0;  // hertz; closer rates count as equal
constexpr float kClipLevel = 0.999f;
constexpr float kUnityTolerance = 0.001f;  // gains this close to 1 are not applied
}  // namespace

std::vector<float> resampleLinear(const std::vector<float>& samples, double from, double to) {
    if (!(from > 0 && to > 0) || samples.empty() || !(std::fabs(from - to) > kSameRateTolerance))
        return samples;
    const double ratio = to / from;
    const auto count = static_cast<int64_t>(ratio * static_cast<double>(samples.size()));
    if (count < 2) return samples;
    const auto last = static_cast<int64_t>(samples.size()) - 1;
    std::vector<float> out(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const double src = static_cast<double>(i) / ratio;
        const auto i0 = static_cast<int64_t>(src);
        const float xa = samples[static_cast<size_t>(std::min(i0, last))];
        const float xb = samples[static_cast<size_t>(std::min(i0 + 1, last))];
        const auto frac = static_cast<float>(src - static_cast<double>(i0));
        out[static_cast<size_t>(i)] = xa + (xb - xa) * frac;
    }
    return out;
}

namespace {

constexpr std::size_t kLanes = 8;
constexpr std::size_t kLaneBlock = std::size_t{1} << 20;  // samples per flush of the 32-bit lane counters

// Peak and clip count in independent lanes, so that the loop over two tracks and their sum vectorises;
// neither figure depends on the order in which the samples are taken.
struct LaneLevels {
    float peak[kLanes] = {};
    uint32_t clipped[kLanes] = {};

    void take(std::size_t lane, float x) {
        const float a = std::fabs(x);
        peak[lane] = a > peak[lane] ? a : peak[lane];  // a NaN is never taken
        clipped[lane] += a >= kClipLevel ? 1u : 0u;
    }
    void addTo(Levels& levels) const {
        for (std::size_t j = 0; j < kLanes; ++j) {
            levels.peak = peak[j] > levels.peak ? peak[j] : levels.peak;
            levels.clipped += clipped[j];
        }
    }
};

void addLevels(std::span<const float> samples, Levels& levels) {
    for (float x : samples) {
        const float a = std::fabs(x);
        levels.peak = a > levels.peak ? a : levels.peak;  // a NaN is never taken
        levels.clipped += a >= kClipLevel ? 1 : 0;
    }
}

}  // namespace

float Levels::clipPct() const {
    if (count == 0) return 0.0f;
    return static_cast<float>(clipped) / static_cast<float>(count) * 100.0f;
}

PairLevels levelsOfPair(std::span<const float> a, std::span<const float> b) {
    PairLevels out;
    out.a.count = a.size();
    out.b.count = b.size();
    out.sum.count = std::max(a.size(), b.size());
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t start = 0; start < common; start += kLaneBlock) {
        const std::size_t end = std::min(common, start + kLaneBlock);
        LaneLevels la, lb, ls;
        std::size_t i = start;
        for (; i + kLanes <= end; i += kLanes) {
            for (std::size_t j = 0; j < kLanes; ++j) {
                la.take(j, a[i + j]);
                lb.take(j, b[i + j]);
                ls.take(j, a[i + j] + b[i + j]);
            }
        }
        for (; i < end; ++i) {
            la.take(0, a[i]);
            lb.take(0, b[i]);
            ls.take(0, a[i] + b[i]);
        }
        la.addTo(out.a);
        lb.addTo(out.b);
        ls.addTo(out.sum);
    }
    const std::span<const float> rest = (a.size() > common ? a : b).subspan(common);
    Levels& longer = a.size() > common ? out.a : out.b;
    addLevels(rest, longer);
    addLevels(rest, out.sum);
    return out;
}

float peak(std::span<const float> samples) {
    return levelsOfPair(samples, {}).a.peak;
}

float clipPct(std::span<const float> samples) {
    return levelsOfPair(samples, {}).a.clipPct();
}

float meanSquare(std::span<const float> samples) {
    if (samples.empty()) return 0.0f;
    // Four partial sums keep the loop vectorisable; double keeps an hour of audio accurate.
    double acc[4] = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 4 <= samples.size(); i += 4)
        for (size_t j = 0; j < 4; ++j) acc[j] += static_cast<double>(samples[i + j]) * samples[i + j];
    for (; i < samples.size(); ++i) acc[0] += static_cast<double>(samples[i]) * samples[i];
    return static_cast<float>((acc[0] + acc[1] + acc[2] + acc[3]) / static_cast<double>(samples.size()));
}

Normalization normalizationFor(float peak, float target, float maxGain, float minPeak) {
    if (minPeak >= peak)
        return {std::nullopt,
                formatString("normalize: peak %.4f below floor — leaving as-is", static_cast<double>(peak))};
    const float byTarget = target / peak;
    const float gain = maxGain < byTarget ? maxGain : byTarget;
    if (std::fabs(gain - 1.0f) < kUnityTolerance) return {};
    const float reached = peak * gain;
    return {gain,
            formatString("normalize: peak %.4f × gain %.2f → %.3f", static_cast<double>(peak),
                         static_cast<double>(gain), static_cast<double>(reached < 1.0f ? reached : 1.0f))};
}

void normalizeInPlace(std::vector<float>& samples, float target, float maxGain, float minPeak) {
    if (samples.empty()) return;
    const Normalization n = normalizationFor(peak(samples), target, maxGain, minPeak);
    if (n.gain) {
        const float gain = *n.gain;
        for (float& x : samples) x = applyGain(x, gain);
    }
    if (!n.line.empty()) logErr(n.line);
}

}  // namespace lumra
