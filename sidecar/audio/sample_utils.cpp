#include "audio/sample_utils.h"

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

float peak(std::span<const float> samples) {
    float p = 0.0f;
    for (float x : samples) {
        const float a = std::fabs(x);
        if (a > p) p = a;
    }
    return p;
}

float clipPct(std::span<const float> samples) {
    if (samples.empty()) return 0.0f;
    size_t clipped = 0;
    for (float x : samples) clipped += std::fabs(x) >= kClipLevel ? 1 : 0;
    return static_cast<float>(clipped) / static_cast<float>(samples.size()) * 100.0f;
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

void normalizeInPlace(std::vector<float>& samples, float target, float maxGain, float minPeak) {
    if (samples.empty()) return;
    const float p = peak(samples);
    if (minPeak >= p) {
        logErr(formatString("normalize: peak %.4f below floor — leaving as-is", static_cast<double>(p)));
        return;
    }
    const float byTarget = target / p;
    const float gain = maxGain < byTarget ? maxGain : byTarget;
    if (std::fabs(gain - 1.0f) < kUnityTolerance) return;
    for (float& x : samples) {
        float v = gain * x;
        v = v < 1.0f ? v : 1.0f;  // a NaN product becomes 1.0
        x = v > -1.0f ? v : -1.0f;
    }
    const float reached = p * gain;
    logErr(formatString("normalize: peak %.4f × gain %.2f → %.3f", static_cast<double>(p),
                        static_cast<double>(gain), static_cast<double>(reached < 1.0f ? reached : 1.0f)));
}

}  // namespace lumra
