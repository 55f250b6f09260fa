#include "audio/sample_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/format.h"
#include "core/log.h"

namespace lumra {

namespace {
constexpr float kClipLevel = 0.999f;
constexpr float kUnityTolerance = 0.001f;  // gains this close to 1 are not applied
}  // namespace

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

namespace {

// Adds the levels of a, b and a + b over their common length to `out` (counts excepted).
void addCommonLevels(std::span<const float> a, std::span<const float> b, PairLevels& out) {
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
}

}  // namespace

PairLevels levelsOfPair(std::span<const float> a, std::span<const float> b) {
    PairLevelsAccumulator levels;
    levels.add(a, b);
    return levels.levels();
}

void PairLevelsAccumulator::add(std::span<const float> a, std::span<const float> b) {
    levels_.a.count += a.size();
    levels_.b.count += b.size();
    levels_.sum.count += std::max(a.size(), b.size());
    addCommonLevels(a, b, levels_);
}

float peak(std::span<const float> samples) {
    return levelsOfPair(samples, {}).a.peak;
}

float clipPct(std::span<const float> samples) {
    return levelsOfPair(samples, {}).a.clipPct();
}

void fadeEdges(std::span<float> x, std::size_t fade) {
    const std::size_t n = x.size();
    fade = std::min(fade, n / 2);
    for (std::size_t i = 0; i < fade; ++i) {
        const auto w = static_cast<float>(
            0.5 - 0.5 * std::cos(M_PI * (static_cast<double>(i) + 0.5) / static_cast<double>(fade)));
        x[i] *= w;
        x[n - 1 - i] *= w;
    }
}

float meanSquare(std::span<const float> samples) {
    MeanSquare m(samples.size());
    m.add(samples);
    return m.value();
}

void MeanSquare::add(std::span<const float> samples) {
    std::size_t i = 0;
    const std::size_t n = samples.size();
    // Up to the next multiple of four, one at a time into the lane each sample belongs to.
    for (; i < n && taken_ + i < lanesEnd_ && (taken_ + i) % kLanes != 0; ++i)
        sums_[(taken_ + i) % kLanes] += static_cast<double>(samples[i]) * samples[i];
    // Whole groups of four, the lanes held in locals so that the loop vectorises.
    const std::size_t groupsEnd =
        taken_ + i >= lanesEnd_ ? i : i + (std::min(n, lanesEnd_ - taken_) - i) / kLanes * kLanes;
    double lane[kLanes] = {sums_[0], sums_[1], sums_[2], sums_[3]};
    for (; i < groupsEnd; i += kLanes)
        for (std::size_t j = 0; j < kLanes; ++j)
            lane[j] += static_cast<double>(samples[i + j]) * samples[i + j];
    for (std::size_t j = 0; j < kLanes; ++j) sums_[j] = lane[j];
    for (; i < n; ++i) {
        const std::size_t at = taken_ + i;
        sums_[at < lanesEnd_ ? at % kLanes : 0] += static_cast<double>(samples[i]) * samples[i];
    }
    taken_ += n;
}

float MeanSquare::value() const {
    if (count_ == 0) return 0.0f;
    return static_cast<float>((sums_[0] + sums_[1] + sums_[2] + sums_[3]) / static_cast<double>(count_));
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
