// Echo suppression by coherence between the microphone and the delay-aligned reference, on an STFT with
// 1024-sample frames and hop 512; echo delay per 10-second segment by GCC-PHAT over 2^20-point transforms.
// Spectra are held as bins 0..512 (see audio/fft.h); every gain applies to a bin and, implicitly, its mirror.
#include "audio/echo_canceller.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "audio/aec_diagnostics.h"
#include "audio/fft.h"
#include "audio/ordered_sum.h"
#include "audio/sample_utils.h"
#include "core/log.h"

namespace lumra {

namespace {

constexpr size_t kFrame = EchoCanceller::frame;
constexpr size_t kBins = kFrame / 2 + 1;     // 0 (DC) .. 512 (Nyquist)
constexpr size_t kBatch = 32;                // frames transformed together
constexpr float kTwoPi = 6.283185f;          // single precision, as the window is defined with it
constexpr float kInvFrame = 1.0f / 1024.0f;  // synthesis scaling of the unscaled inverse
constexpr float kFarEndEnergy = 0.001f;  // reference spectrum energy (bins 1..1023) above which far end talks
constexpr float kCoherenceGuard = 1e-12f;
constexpr float kUntouchedGain = 0.9999f;  // gains at or above this leave the bin alone

constexpr size_t kCorrN = EchoCanceller::corrN;
constexpr size_t kCorrBins = kCorrN / 2 + 1;
constexpr int64_t kMaxWindow = EchoCanceller::corrN / 2;  // no circular wrap between the two signals
constexpr float kGateMeanSquare = 1e-6f;                  // RMS 0.001
constexpr float kPhatGuard = 1e-6f;
constexpr float kPeakOverRms = 3.0f;
constexpr float kRmsGuard = 1e-9f;

constexpr double kSegmentSeconds = 10.0;
constexpr double kFirstSearchSeconds = 2.0;
constexpr double kTrackSeconds = 0.3;
constexpr int64_t kMinSpan = 1024;

constexpr float kAcceptRatio = 4.0f;  // output RMS at most twice the input RMS
constexpr float kAcceptSlack = 1e-6f;

static_assert(EchoCanceller::hop * 2 == EchoCanceller::frame, "window overlap-add assumes 50 % overlap");
static_assert(EchoCanceller::corrN >= 2 * kMaxWindow, "correlation must not wrap around");

using Bin = std::complex<float>;

// Samples src[start + i] * win[i], zero outside src.
void windowed(std::span<const float> src, int64_t start, const float* win, float* dst) {
    const auto size = static_cast<int64_t>(src.size());
    if (start >= 0 && start + static_cast<int64_t>(kFrame) <= size) {
        const float* s = src.data() + start;
        for (size_t i = 0; i < kFrame; ++i) dst[i] = s[i] * win[i];
        return;
    }
    for (size_t i = 0; i < kFrame; ++i) {
        const int64_t t = start + static_cast<int64_t>(i);
        dst[i] = (t >= 0 && t < size) ? src[static_cast<size_t>(t)] * win[i] : 0.0f;
    }
}

}  // namespace

struct EchoCanceller::State {
    State(RealFft a, RealFft s, RealFft c, RealFft w)
        : analysis(std::move(a)),
          synthesis(std::move(s)),
          correlation(std::move(c)),
          whitened(std::move(w)) {}

    RealFft analysis;     // kBatch microphone frames, then kBatch reference frames
    RealFft synthesis;    // kBatch cleaned frames
    RealFft correlation;  // the two zero-padded correlation inputs
    RealFft whitened;     // weighted cross-spectrum in, correlation r out
    std::vector<float> win = std::vector<float>(kFrame);  // periodic square-root Hann

    // Smoothed spectra, per bin 0..512 (bin 0 unused): cross-spectrum M conj(R), mic and reference power.
    std::vector<float> sxyRe = std::vector<float>(kBins);
    std::vector<float> sxyIm = std::vector<float>(kBins);
    std::vector<float> sxxAvg = std::vector<float>(kBins);
    std::vector<float> syyAvg = std::vector<float>(kBins);
    std::vector<float> refPower = std::vector<float>(kBins);  // scratch: |R[k]|^2 of the current frame

    EchoCounters counters;
    std::vector<Seg> segs;
};

std::optional<EchoCanceller> EchoCanceller::create() {
    std::optional<RealFft> analysis = RealFft::create(kFrame, 2 * kBatch);
    if (!analysis) return std::nullopt;
    std::optional<RealFft> synthesis = RealFft::create(kFrame, kBatch);
    if (!synthesis) return std::nullopt;
    std::optional<RealFft> correlation = RealFft::create(kCorrN, 2);
    if (!correlation) return std::nullopt;
    std::optional<RealFft> whitened = RealFft::create(kCorrN, 1);
    if (!whitened) return std::nullopt;
    auto state = std::make_unique<State>(std::move(*analysis), std::move(*synthesis), std::move(*correlation),
                                         std::move(*whitened));
    for (size_t i = 0; i < kFrame; ++i) {
        const float angle = (static_cast<float>(i) * kTwoPi) * (1.0f / static_cast<float>(kFrame));
        state->win[i] = std::sqrt(0.5f - 0.5f * std::cos(angle));
    }
    return EchoCanceller(std::move(state));
}

EchoCanceller::EchoCanceller(std::unique_ptr<State> state) : s_(std::move(state)) {}
EchoCanceller::EchoCanceller(EchoCanceller&&) noexcept = default;
EchoCanceller& EchoCanceller::operator=(EchoCanceller&&) noexcept = default;
EchoCanceller::~EchoCanceller() = default;

std::span<const float> EchoCanceller::window() const {
    return s_->win;
}
EchoCounters EchoCanceller::counters() const {
    return s_->counters;
}
const std::vector<Seg>& EchoCanceller::segments() const {
    return s_->segs;
}

std::optional<int64_t> EchoCanceller::bestLag(std::span<const float> mic, std::span<const float> reference,
                                              int64_t at, int64_t window, int64_t center, int64_t radius) {
    if (radius < 0) return std::nullopt;
    const int64_t n = std::clamp<int64_t>(window, 0, kMaxWindow);
    float* a = s_->correlation.time();
    float* b = a + kCorrN;
    const auto micSize = static_cast<int64_t>(mic.size());
    const auto refSize = static_cast<int64_t>(reference.size());
    for (int64_t i = 0; i < n; ++i) {
        const int64_t t = at + i;
        a[i] = (t >= 0 && t < micSize) ? mic[static_cast<size_t>(t)] : 0.0f;
        b[i] = (t >= 0 && t < refSize) ? reference[static_cast<size_t>(t)] : 0.0f;
    }
    std::memset(a + n, 0, sizeof(float) * (kCorrN - static_cast<size_t>(n)));
    std::memset(b + n, 0, sizeof(float) * (kCorrN - static_cast<size_t>(n)));

    // Energy gate on the microphone samples actually copied (a holds zeros elsewhere).
    const float gate = static_cast<float>(n) * kGateMeanSquare;
    if (compareOrderedSum(
            static_cast<size_t>(n), [a](size_t i) { return a[i] * a[i]; }, gate) < 0)
        return std::nullopt;

    s_->correlation.forward();
    const float* A = reinterpret_cast<const float*>(s_->correlation.spectrum());
    const float* B = A + 2 * kCorrBins;
    float* W = reinterpret_cast<float*>(s_->whitened.spectrum());
    for (size_t k = 0; k < kCorrBins; ++k) {
        const float are = A[2 * k], aim = A[2 * k + 1], bre = B[2 * k], bim = B[2 * k + 1];
        const float re = are * bre + aim * bim;
        const float im = bre * aim - are * bim;
        const float mag = std::sqrt(re * re + im * im) + kPhatGuard;
        W[2 * k] = re / mag;
        W[2 * k + 1] = im / mag;
    }
    s_->whitened.inverse();
    const float* r = s_->whitened.time();

    float best = -FLT_MAX;
    int64_t bestLagValue = center;
    for (int64_t lag = center - radius; lag <= center + radius; ++lag) {
        const float v = std::fabs(r[static_cast<uint64_t>(lag) & (kCorrN - 1)]);
        if (v > best) {
            best = v;
            bestLagValue = lag;
        }
    }
    const float rho = std::sqrt(meanSquare(std::span<const float>(r, kCorrN)));
    if (best < kPeakOverRms * (rho + kRmsGuard)) return std::nullopt;
    return bestLagValue;
}

std::vector<Seg> EchoCanceller::planSegments(std::span<const float> mic, std::span<const float> reference,
                                             double sampleRate) {
    const auto length = static_cast<int64_t>(mic.size());
    const int64_t span = std::max(static_cast<int64_t>(std::floor(kSegmentSeconds * sampleRate)), kMinSpan);
    const auto firstRadius = static_cast<int64_t>(std::floor(kFirstSearchSeconds * sampleRate));
    const int64_t trackRadius =
        std::max(static_cast<int64_t>(std::floor(kTrackSeconds * sampleRate)), kMinSpan);
    std::vector<Seg> segs;
    segs.push_back({0, bestLag(mic, reference, 0, span, 0, firstRadius).value_or(0)});
    for (int64_t start = span; start < length; start += span) {
        const int64_t previous = segs.back().delay;
        segs.push_back(
            {start, bestLag(mic, reference, start, span, previous, trackRadius).value_or(previous)});
    }
    return segs;
}

namespace {

struct FrameResult {
    bool farEnd = false;
    bool engaged = false;
    float maxCoherence = 0.0f;  // largest sqrt(coherence) over bins 1..512
};

}  // namespace

// One frame's spectral step: far-end test, average update, coherence and gain per bin 1..512. M and R are the
// frame's microphone and reference spectra, C receives the cleaned microphone spectrum.
static FrameResult suppressFrame(const Bin* M, const Bin* R, Bin* C, float* refPower, float* sxyRe,
                                 float* sxyIm, float* sxxAvg, float* syyAvg) {
    const auto* m = reinterpret_cast<const float*>(M);
    const auto* r = reinterpret_cast<const float*>(R);
    auto* c = reinterpret_cast<float*>(C);
    for (size_t k = 1; k < kBins; ++k) refPower[k] = r[2 * k] * r[2 * k] + r[2 * k + 1] * r[2 * k + 1];
    // Bins 1..1023 in ascending order: 1..512 stored, then 513..1023, the mirrors of 511..1.
    constexpr size_t kTerms = kFrame - 1;
    auto term = [refPower](size_t i) { return i < kBins - 1 ? refPower[i + 1] : refPower[kFrame - 1 - i]; };
    FrameResult result;
    result.farEnd = compareOrderedSum(kTerms, term, kFarEndEnergy) > 0;

    c[0] = m[0];
    c[1] = m[1];
    constexpr float lambda = EchoCanceller::avgLambda;
    constexpr float mu = 1.0f - lambda;
    float maxGamma = 0.0f;
    if (result.farEnd) {
        int engaged = 0;
        for (size_t k = 1; k < kBins; ++k) {
            const float mre = m[2 * k], mim = m[2 * k + 1], rre = r[2 * k], rim = r[2 * k + 1];
            sxyRe[k] = mu * (mre * rre + mim * rim) + lambda * sxyRe[k];
            sxyIm[k] = mu * (rre * mim - mre * rim) + lambda * sxyIm[k];
            sxxAvg[k] = lambda * sxxAvg[k] + mu * (mre * mre + mim * mim);
            syyAvg[k] = lambda * syyAvg[k] + mu * (rre * rre + rim * rim);
            const float q =
                (sxyRe[k] * sxyRe[k] + sxyIm[k] * sxyIm[k]) / (sxxAvg[k] * syyAvg[k] + kCoherenceGuard);
            const float gamma = q <= 1.0f ? q : 1.0f;  // a NaN quotient counts as 1
            maxGamma = gamma > maxGamma ? gamma : maxGamma;
            const float t = EchoCanceller::overSub * gamma;
            const float g2 = (1.0f - t >= 0.0f && t < 1.0f) ? 1.0f - t : 0.0f;
            const float g = std::sqrt(g2);
            const float gain = g < EchoCanceller::floorEcho ? EchoCanceller::floorEcho : g;
            const bool apply = gain < kUntouchedGain;
            const float applied = apply ? gain : 1.0f;
            c[2 * k] = apply ? mre * applied : mre;
            c[2 * k + 1] = apply ? mim * applied : mim;
            engaged |= apply ? 1 : 0;
        }
        result.engaged = engaged != 0;
    } else {
        for (size_t k = 1; k < kBins; ++k) {
            const float q =
                (sxyRe[k] * sxyRe[k] + sxyIm[k] * sxyIm[k]) / (sxxAvg[k] * syyAvg[k] + kCoherenceGuard);
            const float gamma = q <= 1.0f ? q : 1.0f;
            maxGamma = gamma > maxGamma ? gamma : maxGamma;
            c[2 * k] = m[2 * k];
            c[2 * k + 1] = m[2 * k + 1];
        }
    }
    // sqrt is monotonic, so the square root of the largest coherence is the largest square root.
    result.maxCoherence = std::sqrt(maxGamma);
    return result;
}

std::vector<float> EchoCanceller::process(std::span<const float> mic, std::span<const float> reference,
                                          double sampleRate) {
    if (mic.size() < kFrame || reference.size() < kFrame || !(sampleRate > 0))
        return {mic.begin(), mic.end()};
    State& s = *s_;
    s.segs = planSegments(mic, reference, sampleRate);

    const auto length = static_cast<int64_t>(mic.size());
    std::vector<float> out(mic.size(), 0.0f);
    for (auto* avg : {&s.sxyRe, &s.sxyIm, &s.sxxAvg, &s.syyAvg}) std::fill(avg->begin(), avg->end(), 0.0f);
    s.counters = {};

    const int64_t frames = (length + hop - 1) / hop;
    const float* win = s.win.data();
    size_t seg = 0;
    for (int64_t first = 0; first < frames; first += kBatch) {
        const int64_t count = std::min<int64_t>(kBatch, frames - first);
        float* micFrames = s.analysis.time();
        float* refFrames = micFrames + kBatch * kFrame;
        for (int64_t j = 0; j < count; ++j) {
            const int64_t pos = (first + j) * hop;
            while (seg + 1 < s.segs.size() && s.segs[seg + 1].start <= pos) ++seg;
            const int64_t delay = s.segs[seg].delay;
            windowed(mic, pos, win, micFrames + j * kFrame);
            windowed(reference, pos - delay, win, refFrames + j * kFrame);
        }
        s.analysis.forward();
        for (int64_t j = 0; j < count; ++j) {
            const Bin* M = s.analysis.spectrum() + j * kBins;
            const Bin* R = s.analysis.spectrum() + (kBatch + j) * kBins;
            Bin* C = s.synthesis.spectrum() + j * kBins;
            const FrameResult fr = suppressFrame(M, R, C, s.refPower.data(), s.sxyRe.data(), s.sxyIm.data(),
                                                 s.sxxAvg.data(), s.syyAvg.data());
            ++s.counters.frames;
            if (fr.farEnd) ++s.counters.farEnd;
            if (fr.engaged) ++s.counters.active;
            s.counters.cohSum += fr.maxCoherence;
            if (fr.maxCoherence > s.counters.cohMax) s.counters.cohMax = fr.maxCoherence;
        }
        s.synthesis.inverse();
        for (int64_t j = 0; j < count; ++j) {
            const int64_t pos = (first + j) * hop;
            const float* y = s.synthesis.time() + j * kFrame;
            float* o = out.data() + pos;
            const auto limit = static_cast<size_t>(std::min<int64_t>(kFrame, length - pos));
            for (size_t i = 0; i < limit; ++i) o[i] += (y[i] * kInvFrame) * win[i];
        }
    }

    const float a = meanSquare(mic);
    const float b = meanSquare(out);
    const bool applied = std::isfinite(a) && std::isfinite(b) && b <= kAcceptRatio * a + kAcceptSlack;
    emitDiagnostics(s.segs, sampleRate, applied, a, b);
    if (!applied) return {mic.begin(), mic.end()};
    return out;
}

void EchoCanceller::emitDiagnostics(const std::vector<Seg>& segs, double sampleRate, bool applied,
                                    float originalMeanSquare, float cleanedMeanSquare) const {
    const std::string line =
        formatAecLine(segs, sampleRate, applied, s_->counters, originalMeanSquare, cleanedMeanSquare);
    logErr(line);
    appendAecLog(line);
}

}  // namespace lumra
