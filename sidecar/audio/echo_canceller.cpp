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
#include "audio/gcc_phat.h"
#include "audio/ordered_sum.h"
#include "audio/sample_utils.h"
#include "audio/segment_correlations.h"
#include "core/large_buffer.h"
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

constexpr size_t kMaxWorkers = 2;  // correlation threads; more cores would not be kept busy by one recording

constexpr double kSegmentSeconds = 10.0;
constexpr double kFirstSearchSeconds = 2.0;
constexpr double kTrackSeconds = 0.3;
constexpr int64_t kMinSpan = 1024;

constexpr float kAcceptRatio = 4.0f;  // output RMS at most twice the input RMS
constexpr float kAcceptSlack = 1e-6f;

static_assert(EchoCanceller::hop * 2 == EchoCanceller::frame, "window overlap-add assumes 50 % overlap");
static_assert(EchoCanceller::corrN == PhatCorrelator::length,
              "delay estimation uses the 2^20-point correlator");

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

// Per-frame scratch, one entry per stored bin.
struct BinScratch {
    float refPower[kBins];      // |R[k]|^2
    float energyTerms[kFrame];  // |R[k]|^2 for k = 1..1023 in ascending order (upper half mirrored)
    float gamma[kBins];         // coherence, limited to 1
    float gain[kBins];          // suppression gain
};

}  // namespace

struct EchoCanceller::State {
    State(RealFft a, RealFft s, PhatCorrelator c) : analysis(std::move(a)), synthesis(std::move(s)) {
        correlators.push_back(std::move(c));
    }

    RealFft analysis;   // kBatch microphone frames, then kBatch reference frames
    RealFft synthesis;  // kBatch cleaned frames
    // The first serves bestLag() and single-threaded runs; the others are made on the first run that has
    // several segments to correlate in parallel.
    std::vector<PhatCorrelator> correlators;
    std::vector<float> win = std::vector<float>(kFrame);  // periodic square-root Hann

    // Smoothed spectra, per bin 0..512 (bin 0 unused): cross-spectrum M conj(R), mic and reference power.
    std::vector<float> sxyRe = std::vector<float>(kBins);
    std::vector<float> sxyIm = std::vector<float>(kBins);
    std::vector<float> sxxAvg = std::vector<float>(kBins);
    std::vector<float> syyAvg = std::vector<float>(kBins);
    std::unique_ptr<BinScratch> scratch = std::make_unique<BinScratch>();

    EchoCounters counters;
    std::vector<Seg> segs;
    size_t workerLimit = kMaxWorkers;
};

std::optional<EchoCanceller> EchoCanceller::create() {
    std::optional<RealFft> analysis =
        RealFft::create(kFrame, 2 * kBatch, RealFft::Placement::separate, RealFft::Direction::forward);
    if (!analysis) return std::nullopt;
    std::optional<RealFft> synthesis =
        RealFft::create(kFrame, kBatch, RealFft::Placement::separate, RealFft::Direction::inverse);
    if (!synthesis) return std::nullopt;
    std::optional<PhatCorrelator> correlator = PhatCorrelator::create();
    if (!correlator) return std::nullopt;
    auto state = std::make_unique<State>(std::move(*analysis), std::move(*synthesis), std::move(*correlator));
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
    PhatCorrelator& c = s_->correlators.front();
    if (radius < 0 || !c.correlate(mic, reference, at, window)) return std::nullopt;
    return c.peak(center, radius);
}

namespace {

// Segment length and search radii of the delay estimator at a sample rate.
struct SegmentPlan {
    int64_t length;       // 10 s, at least 1024 samples
    int64_t firstRadius;  // +/-2 s around 0 for the first segment
    int64_t trackRadius;  // +/-0.3 s (at least 1024) around the previous delay
};

SegmentPlan segmentPlanFor(double sampleRate) {
    // Rates beyond any real device would overflow the conversions; 10^15 samples is longer than any buffer.
    auto samples = [sampleRate](double seconds) {
        return static_cast<int64_t>(std::min(std::floor(seconds * sampleRate), 1e15));
    };
    return {std::max(samples(kSegmentSeconds), kMinSpan), samples(kFirstSearchSeconds),
            std::max(samples(kTrackSeconds), kMinSpan)};
}

}  // namespace

namespace {

struct FrameResult {
    bool farEnd = false;
    bool engaged = false;
    float maxCoherence = 0.0f;  // largest sqrt(coherence) over bins 1..512
};

float coherence(float sxyRe, float sxyIm, float sxxAvg, float syyAvg) {
    const float q = (sxyRe * sxyRe + sxyIm * sxyIm) / (sxxAvg * syyAvg + kCoherenceGuard);
    return q <= 1.0f ? q : 1.0f;  // a NaN quotient counts as 1
}

// Largest of gamma[1..512]; the values are never NaN, so the order of comparison does not matter and eight
// running maxima keep the loop vectorisable.
float largest(const float* gamma) {
    float lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (size_t k = 1; k + 8 <= kBins; k += 8)
        for (size_t j = 0; j < 8; ++j) lane[j] = gamma[k + j] > lane[j] ? gamma[k + j] : lane[j];
    float best = gamma[kBins - 1];
    for (float v : lane) best = v > best ? v : best;
    return best;
}

// Suppression gain for a coherence: 1 - overSub * gamma under a square root, floored; at or above
// kUntouchedGain the bin is left alone.
float gainFor(float gamma) {
    const float t = EchoCanceller::overSub * gamma;
    const float g2 = ((1.0f - t >= 0.0f) & (t < 1.0f)) ? 1.0f - t : 0.0f;
    const float g = std::sqrt(g2);
    return g < EchoCanceller::floorEcho ? EchoCanceller::floorEcho : g;
}

}  // namespace

// One frame's spectral step: far-end test, average update, coherence and gain per bin 1..512. M and R are the
// frame's microphone and reference spectra; C receives the cleaned microphone spectrum. DC is never changed.
// None of the arrays overlap (__restrict lets the bin loops vectorise).
static FrameResult suppressFrame(const Bin* M, const Bin* R, Bin* C, BinScratch& scratch,
                                 float* __restrict sxyRe, float* __restrict sxyIm, float* __restrict sxxAvg,
                                 float* __restrict syyAvg) {
    const float* __restrict m = reinterpret_cast<const float*>(M);
    const float* __restrict r = reinterpret_cast<const float*>(R);
    float* __restrict c = reinterpret_cast<float*>(C);
    float* __restrict power = scratch.refPower;
    float* __restrict gamma = scratch.gamma;
    for (size_t k = 1; k < kBins; ++k) power[k] = r[2 * k] * r[2 * k] + r[2 * k + 1] * r[2 * k + 1];
    // Far-end energy over bins 1..1023: 1..512 as stored, then 513..1023, the mirrors of 511..1.
    float* terms = scratch.energyTerms;
    for (size_t k = 1; k < kBins; ++k) terms[k - 1] = power[k];
    for (size_t k = 1; k < kBins - 1; ++k) terms[kFrame - 1 - k] = power[k];
    FrameResult result;
    result.farEnd = compareOrderedSum(std::span<const float>(terms, kFrame - 1), kFarEndEnergy) > 0;

    c[0] = m[0];
    c[1] = m[1];
    constexpr float lambda = EchoCanceller::avgLambda;
    constexpr float mu = 1.0f - lambda;
    if (result.farEnd) {
        // Three passes over the bins (averages and coherence, gain, application) so each one vectorises.
        for (size_t k = 1; k < kBins; ++k) {
            const float mre = m[2 * k], mim = m[2 * k + 1], rre = r[2 * k], rim = r[2 * k + 1];
            sxyRe[k] = mu * (mre * rre + mim * rim) + lambda * sxyRe[k];
            sxyIm[k] = mu * (rre * mim - mre * rim) + lambda * sxyIm[k];
            sxxAvg[k] = lambda * sxxAvg[k] + mu * (mre * mre + mim * mim);
            syyAvg[k] = lambda * syyAvg[k] + mu * power[k];
            gamma[k] = coherence(sxyRe[k], sxyIm[k], sxxAvg[k], syyAvg[k]);
        }
        float* __restrict gain = scratch.gain;
        for (size_t k = 1; k < kBins; ++k) gain[k] = gainFor(gamma[k]);
        int engaged = 0;
        for (size_t k = 1; k < kBins; ++k) {
            const bool apply = gain[k] < kUntouchedGain;
            const float applied =
                apply ? gain[k] : 1.0f;  // x * 1 is x exactly: untouched bins stay as they are
            c[2 * k] = m[2 * k] * applied;
            c[2 * k + 1] = m[2 * k + 1] * applied;
            engaged |= apply ? 1 : 0;
        }
        result.engaged = engaged != 0;
    } else {
        for (size_t k = 1; k < kBins; ++k) gamma[k] = coherence(sxyRe[k], sxyIm[k], sxxAvg[k], syyAvg[k]);
        std::memcpy(c + 2, m + 2, sizeof(float) * 2 * (kBins - 1));
    }
    // sqrt is monotonic, so the square root of the largest coherence is the largest square root.
    result.maxCoherence = std::sqrt(largest(gamma));
    return result;
}

void EchoCanceller::setWorkerLimit(size_t workers) {
    s_->workerLimit = workers;
}

size_t EchoCanceller::prepareWorkers(size_t segmentCount) {
    const size_t cores = std::thread::hardware_concurrency();
    const size_t workers =
        segmentCount < 2 || cores < 2 ? 0 : std::min({s_->workerLimit, cores, segmentCount});
    std::vector<PhatCorrelator>& pool = s_->correlators;
    while (pool.size() < workers) {
        std::optional<PhatCorrelator> c = pool.front().sibling();
        if (!c) return pool.size();  // fewer workers rather than failing
        pool.push_back(std::move(*c));
    }
    return workers;
}

void EchoCanceller::suppressFrames(std::span<const float> mic, std::span<const float> reference,
                                   int64_t firstFrame, int64_t endFrame, int64_t delay,
                                   std::vector<float>& out) {
    State& s = *s_;
    const auto length = static_cast<int64_t>(mic.size());
    const float* win = s.win.data();
    for (int64_t first = firstFrame; first < endFrame; first += kBatch) {
        const int64_t count = std::min<int64_t>(kBatch, endFrame - first);
        float* micFrames = s.analysis.time();
        float* refFrames = micFrames + kBatch * kFrame;
        for (int64_t j = 0; j < count; ++j) {
            const int64_t pos = (first + j) * hop;
            windowed(mic, pos, win, micFrames + j * kFrame);
            windowed(reference, pos - delay, win, refFrames + j * kFrame);
        }
        s.analysis.forward();
        for (int64_t j = 0; j < count; ++j) {
            const Bin* M = s.analysis.spectrum() + j * kBins;
            const Bin* R = s.analysis.spectrum() + (kBatch + j) * kBins;
            Bin* C = s.synthesis.spectrum() + j * kBins;
            const FrameResult fr = suppressFrame(M, R, C, *s.scratch, s.sxyRe.data(), s.sxyIm.data(),
                                                 s.sxxAvg.data(), s.syyAvg.data());
            ++s.counters.dFrames;
            if (fr.farEnd) ++s.counters.dFarEnd;
            if (fr.engaged) ++s.counters.dActive;
            s.counters.dCohSum += fr.maxCoherence;
            if (fr.maxCoherence > s.counters.dCohMax) s.counters.dCohMax = fr.maxCoherence;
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
}

std::vector<float> EchoCanceller::process(std::span<const float> mic, std::span<const float> reference,
                                          double sampleRate) {
    if (mic.size() < kFrame || reference.size() < kFrame || !(sampleRate > 0))
        return {mic.begin(), mic.end()};
    State& s = *s_;
    const auto length = static_cast<int64_t>(mic.size());
    std::vector<float> out = zeroedLargeBuffer(mic.size());
    for (auto* avg : {&s.sxyRe, &s.sxyIm, &s.sxxAvg, &s.syyAvg}) std::fill(avg->begin(), avg->end(), 0.0f);
    s.counters = {};
    s.segs.clear();

    // Segment by segment: its delay (from the correlation, searched around the previous delay), then the
    // frames that start inside it, which all use that delay.
    const SegmentPlan plan = segmentPlanFor(sampleRate);
    const auto segmentCount = static_cast<size_t>((length + plan.length - 1) / plan.length);
    const int64_t frameCount = (length + hop - 1) / hop;
    SegmentCorrelations correlations(s.correlators, prepareWorkers(segmentCount), mic, reference, plan.length,
                                     segmentCount);
    for (size_t i = 0; i < segmentCount; ++i) {
        const int64_t start = static_cast<int64_t>(i) * plan.length;
        const int64_t center = i == 0 ? 0 : s.segs.back().delay;
        const PhatCorrelator* c = correlations.get(i);
        const std::optional<int64_t> found =
            c ? c->peak(center, i == 0 ? plan.firstRadius : plan.trackRadius) : std::nullopt;
        correlations.release(i);
        s.segs.push_back({start, found.value_or(center)});
        const int64_t firstFrame = (start + hop - 1) / hop;
        const int64_t endFrame = std::min(frameCount, (start + plan.length + hop - 1) / hop);
        suppressFrames(mic, reference, firstFrame, endFrame, s.segs.back().delay, out);
    }

    const float a = meanSquare(mic);
    const float b = meanSquare(out);
    const bool applied = std::isfinite(a) && std::isfinite(b) && b <= kAcceptRatio * a + kAcceptSlack;
    emitDiagnostics(s.segs, sampleRate, applied, a, b);
    if (!applied) {
        std::copy(mic.begin(), mic.end(), out.begin());  // reuse the buffer already faulted in
        return out;
    }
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
