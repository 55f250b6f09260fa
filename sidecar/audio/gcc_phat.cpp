/*
 * Finds the delay between microphone and reference by generalised cross-correlation with phase
 * transform. correlate() copies one window of both tracks into an in-place batch of two forward
 * transforms, tapers the cut edges, whitens the cross-spectrum to unit magnitude per bin, and
 * inverts it into a correlation over circular lags. peak() then searches that correlation around
 * an expected lag and accepts the strongest value only if it stands well above the correlation's
 * RMS. The two RealFft objects hold the correlation between the calls, so peak() reads whatever
 * the last successful correlate() left.
 */
#include "audio/gcc_phat.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "audio/ordered_sum.h"
#include "audio/sample_utils.h"

namespace lumra {

namespace {

// peak() wraps lags with a mask of kLength - 1, so this must be a power of two.
constexpr size_t kLength = PhatCorrelator::length;
constexpr size_t kBins = kLength / 2 + 1;
constexpr float kGateMeanSquare = 1e-6f;  // RMS 0.001
constexpr float kPhatGuard = 1e-6f;
// A peak must reach three times the correlation's RMS.
constexpr float kPeakOverRms = 3.0f;
constexpr float kRmsGuard = 1e-9f;
constexpr size_t kChunk = 16;  // bins whitened per step; small fixed blocks let the compiler vectorise

// dst[i] = source[at + i] for i < n (0 outside the track), dst[n ..] = 0.
void copyWindow(SampleSource& source, int64_t at, int64_t n, float* dst) {
    source.read(at, std::span<float>(dst, static_cast<size_t>(n)));
    // The in-place forward transform overwrote the whole slot, so the tail is zeroed again on
    // every call.
    std::fill(dst + n, dst + kLength, 0.0f);
}

// W = A conj(B) / (|A conj(B)| + guard) for bins [k0, k0 + count).
void whiten(const float* A, const float* B, float* W, size_t k0, size_t count) {
    float re[kChunk], im[kChunk], mag[kChunk];
    for (size_t j = 0; j < count; ++j) {
        const size_t k = k0 + j;
        re[j] = A[2 * k] * B[2 * k] + A[2 * k + 1] * B[2 * k + 1];
        im[j] = B[2 * k] * A[2 * k + 1] - A[2 * k] * B[2 * k + 1];
    }
    for (size_t j = 0; j < count; ++j) mag[j] = std::sqrt(re[j] * re[j] + im[j] * im[j]) + kPhatGuard;
    for (size_t j = 0; j < count; ++j) {
        W[2 * (k0 + j)] = re[j] / mag[j];
        W[2 * (k0 + j) + 1] = im[j] / mag[j];
    }
}

}  // namespace

std::optional<PhatCorrelator> PhatCorrelator::create() {
    std::optional<RealFft> inputs =
        RealFft::create(kLength, 2, RealFft::Placement::inPlace, RealFft::Direction::forward);
    if (!inputs) return std::nullopt;
    std::optional<RealFft> whitened =
        RealFft::create(kLength, 1, RealFft::Placement::separate, RealFft::Direction::inverse);
    if (!whitened) return std::nullopt;
    return PhatCorrelator(std::move(*inputs), std::move(*whitened));
}

std::optional<PhatCorrelator> PhatCorrelator::sibling() const {
    std::optional<RealFft> inputs = inputs_.sibling();
    if (!inputs) return std::nullopt;
    std::optional<RealFft> whitened = whitened_.sibling();
    if (!whitened) return std::nullopt;
    return PhatCorrelator(std::move(*inputs), std::move(*whitened));
}

PhatCorrelator::PhatCorrelator(RealFft inputs, RealFft whitened)
    : inputs_(std::move(inputs)), whitened_(std::move(whitened)) {}

bool PhatCorrelator::correlate(SampleSource& mic, SampleSource& reference, int64_t at, int64_t window,
                               int64_t fade) {
    const int64_t n = std::clamp<int64_t>(window, 0, maxWindow);
    float* a = inputs_.time();
    float* b = a + inputs_.timeStride();
    copyWindow(mic, at, n, a);
    // The gate looks at the microphone samples copied; the zeros standing for samples outside add nothing.
    const float gate = static_cast<float>(n) * kGateMeanSquare;
    // The window is rejected before the reference is read when the microphone's energy falls below
    // n * 1e-6, e.g. 0.0048 for 4800 samples. The previous correlation is then left in place.
    if (compareOrderedSumOfSquares(std::span<const float>(a, static_cast<size_t>(n)), gate) < 0) return false;
    copyWindow(reference, at, n, b);
    // Each track's samples end where the window or the track does: that end is a cut too.
    fadeEdges({a, static_cast<size_t>(std::clamp<int64_t>(mic.size() - at, 0, n))},
              static_cast<size_t>(fade));
    fadeEdges({b, static_cast<size_t>(std::clamp<int64_t>(reference.size() - at, 0, n))},
              static_cast<size_t>(fade));

    inputs_.forward();
    const auto* A = reinterpret_cast<const float*>(inputs_.spectrum());
    // In place, the second signal's slot starts timeStride = 2 * kBins floats in, which is where
    // its spectrum lands.
    const float* B = A + 2 * kBins;  // the second signal's slot
    auto* W = reinterpret_cast<float*>(whitened_.spectrum());
    // Whitening runs in fixed chunks of 16, and the last chunk takes whatever bins remain.
    for (size_t k0 = 0; k0 < kBins; k0 += kChunk) whiten(A, B, W, k0, std::min(kChunk, kBins - k0));
    whitened_.inverse();
    // The inverse is unscaled, but peak values and the RMS share that scale, so the ratio test in
    // peak() does not depend on it.
    rms_ = std::sqrt(meanSquare(std::span<const float>(whitened_.time(), kLength)));
    return true;
}

std::optional<int64_t> PhatCorrelator::peak(int64_t center, int64_t radius) const {
    if (radius < 0) return std::nullopt;
    const float* r = whitened_.time();
    float best = -FLT_MAX;
    int64_t bestLag = center;
    for (int64_t lag = center - radius; lag <= center + radius; ++lag) {
        // Negative lags wrap circularly, so lag -3 reads r[kLength - 3]. The absolute value lets
        // an inverted echo count, and ties keep the earliest lag.
        const float v = std::fabs(r[static_cast<uint64_t>(lag) & (kLength - 1)]);
        if (v > best) {
            best = v;
            bestLag = lag;
        }
    }
    if (best < kPeakOverRms * (rms_ + kRmsGuard)) return std::nullopt;
    return bestLag;
}

}  // namespace lumra
