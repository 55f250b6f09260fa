// Echo suppression by coherence between the microphone and the delay-aligned reference, on an STFT with
// 1024-sample frames and hop 512; echo delay per 10-second segment by GCC-PHAT over 2^20-point transforms.
// Spectra are held as bins 0..512 (see audio/fft.h); every gain applies to a bin and, implicitly, its mirror.
#include "audio/echo_canceller.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "audio/aec_diagnostics.h"
#include "audio/fft.h"
#include "audio/gcc_phat.h"
#include "audio/ordered_sum.h"
#include "audio/sample_utils.h"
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

// Threads beside the caller's that correlate segments for the delay plan, and that replay segments.
constexpr size_t kMaxWorkers = 8;

constexpr float kAcceptRatio = 4.0f;  // output RMS at most twice the input RMS
constexpr float kAcceptSlack = 1e-6f;

static_assert(EchoCanceller::hop * 2 == EchoCanceller::frame, "window overlap-add assumes 50 % overlap");
static_assert(EchoCanceller::corrN == PhatCorrelator::length,
              "delay estimation uses the 2^20-point correlator");

using Bin = std::complex<float>;

// dst[i] = src[i] * win[i] over one frame.
void windowed(const float* src, const float* win, float* dst) {
    for (size_t i = 0; i < kFrame; ++i) dst[i] = src[i] * win[i];
}

// Per-frame scratch, one entry per stored bin.
struct BinScratch {
    float refPower[kBins];      // |R[k]|^2
    float energyTerms[kFrame];  // |R[k]|^2 for k = 1..1023 in ascending order (upper half mirrored)
    float gamma[kBins];         // coherence, limited to 1
    float gain[kBins];          // suppression gain
};

// Smoothed spectra, per bin 0..512 (bin 0 unused): cross-spectrum M conj(R), mic and reference power.
struct Averages {
    static constexpr size_t kValues = 4 * kBins;
    std::vector<float> values = std::vector<float>(kValues);
    float* sxyRe() { return values.data(); }
    float* sxyIm() { return values.data() + kBins; }
    float* sxxAvg() { return values.data() + 2 * kBins; }
    float* syyAvg() { return values.data() + 3 * kBins; }
};

// The frames whose start lies in one segment, and the samples they read and write.
struct SegmentFrames {
    int64_t first = 0;  // first frame
    int64_t end = 0;    // one past the last frame
    int64_t delay = 0;  // the segment's echo delay

    bool empty() const { return end <= first; }
    int64_t begin() const { return first * EchoCanceller::hop; }
    // Samples the frames cover, from begin().
    int64_t covered() const { return (end - first - 1) * EchoCanceller::hop + EchoCanceller::frame; }
    // Samples from begin() that are final once these frames are done; the rest of covered() is shared with
    // the next segment's first frame.
    int64_t finished() const { return (end - first) * EchoCanceller::hop; }
};

// Run i's frames: those whose start lies from its start up to the next run's.
SegmentFrames framesOf(const std::vector<Seg>& runs, size_t i, int64_t frameCount) {
    constexpr int64_t hop = EchoCanceller::hop;
    const int64_t end = i + 1 < runs.size() ? (runs[i + 1].start + hop - 1) / hop : frameCount;
    return {(runs[i].start + hop - 1) / hop, std::min(frameCount, end), runs[i].delay};
}

// Samples of the longest run.
int64_t longestRun(const std::vector<Seg>& runs, int64_t length) {
    int64_t longest = 0;
    for (size_t i = 0; i < runs.size(); ++i)
        longest = std::max(longest, (i + 1 < runs.size() ? runs[i + 1].start : length) - runs[i].start);
    return longest;
}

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

// One frame's spectral step: far-end test, average update, coherence and gain per bin 1..512. M and R are the
// frame's microphone and reference spectra; C receives the cleaned microphone spectrum. DC is never changed.
// None of the arrays overlap (__restrict lets the bin loops vectorise).
FrameResult suppressFrame(const Bin* M, const Bin* R, Bin* C, BinScratch& scratch, float* __restrict sxyRe,
                          float* __restrict sxyIm, float* __restrict sxxAvg, float* __restrict syyAvg) {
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

// A segment's spectra and samples, from a worker to the pass that runs the averages over them. The spectra
// lie as the analysis transform makes them, batch after batch: kBatch microphone frames, then kBatch
// reference frames.
struct SegmentSpectra {
    explicit SegmentSpectra(size_t frames)
        : batches((frames + kBatch - 1) / kBatch),
          spectra(reinterpret_cast<Bin*>(allocateZeroedFloats(batches * 2 * kBatch * kBins * 2)),
                  &std::free) {}
    Bin* batch(size_t b) const { return spectra.get() + b * 2 * kBatch * kBins; }

    size_t batches;
    std::unique_ptr<Bin, decltype(&std::free)> spectra;
    std::vector<float> samples;  // the microphone's, from the segment's first frame
};

}  // namespace

// One thread's means of suppressing echo: transforms, scratch, averages and one segment's samples.
struct EchoCanceller::Suppressor {
    Suppressor(RealFft a, RealFft s) : analysis(std::move(a)), synthesis(std::move(s)) {}

    static std::optional<Suppressor> siblingOf(const Suppressor& other) {
        std::optional<RealFft> analysis = other.analysis.sibling();
        std::optional<RealFft> synthesis = other.synthesis.sibling();
        if (!analysis || !synthesis) return std::nullopt;
        return Suppressor(std::move(*analysis), std::move(*synthesis));
    }

    // Reads the segment's samples and suppresses its frames, from the averages as they stand. The output is
    // added to out(), whose covered() samples start at zero.
    void run(SampleSource& mic, SampleSource& reference, const SegmentFrames& f, const float* win);

    // Reads the segment's samples and gives the spectra of its frames and its microphone samples.
    void spectra(SampleSource& mic, SampleSource& reference, const SegmentFrames& f, const float* win,
                 SegmentSpectra& out);

    // The segment's output, from its begin().
    float* out() { return output.data(); }

    // Room for a segment of `segmentLength` samples.
    void reserve(int64_t segmentLength) {
        const auto n = static_cast<size_t>((segmentLength / hop + 2) * hop + frame);
        for (auto* b : {&micFrames, &refFrames, &output}) b->resize(n);
    }

    // Suppresses the segment's frames from their spectra, from the averages as they stand; the output is
    // added to out(). Counts the frames into `counters` when given.
    void suppress(const SegmentFrames& f, const SegmentSpectra& spectra, const float* win,
                  EchoCounters* counters);

    void read(SampleSource& mic, SampleSource& reference, const SegmentFrames& f);
    // Frames first .. first + count - 1 (at most kBatch) from their spectra, through the synthesis transform
    // into out().
    void suppressBatch(const SegmentFrames& f, int64_t first, int64_t count, const Bin* mic,
                       const Bin* reference, const float* win, EchoCounters* counters);
    // The windowed frames first .. first + count - 1 (at most kBatch) into analysis's time signals, and, when
    // `transform`, into its spectra.
    void transformBatch(const SegmentFrames& f, int64_t first, int64_t count, const float* win,
                        bool transform);

    RealFft analysis;   // kBatch microphone frames, then kBatch reference frames
    RealFft synthesis;  // kBatch cleaned frames
    std::unique_ptr<BinScratch> scratch = std::make_unique<BinScratch>();
    Averages averages;
    std::vector<float> micFrames;  // the segment's microphone samples
    std::vector<float> refFrames;  // the reference samples paired with them (delay applied)
    std::vector<float> output;     // overlap-added cleaned samples
};

struct EchoCanceller::State {
    State(Suppressor s, PhatCorrelator c) {
        suppressors.push_back(std::move(s));
        correlators.push_back(std::move(c));
    }

    // The first serves the caller's thread; the others are made for the threads that replay segments.
    std::vector<Suppressor> suppressors;
    // The first serves bestLag() and single-threaded runs; the others are made on the first run that has
    // several segments to correlate in parallel.
    std::vector<PhatCorrelator> correlators;
    std::vector<float> win = std::vector<float>(kFrame);  // periodic square-root Hann

    EchoCounters counters;
    EchoDelayPlan plan;
    double sampleRate = 0;
    int64_t length = 0;              // microphone samples of the last run
    std::vector<float> checkpoints;  // the averages at each segment's first frame, Averages::kValues each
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
    auto state = std::make_unique<State>(Suppressor(std::move(*analysis), std::move(*synthesis)),
                                         std::move(*correlator));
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
    return s_->plan.segments;
}

std::optional<int64_t> EchoCanceller::bestLag(std::span<const float> mic, std::span<const float> reference,
                                              int64_t at, int64_t window, int64_t center, int64_t radius) {
    PhatCorrelator& c = s_->correlators.front();
    SpanSource micSource(mic), referenceSource(reference);
    if (radius < 0 || !c.correlate(micSource, referenceSource, at, window)) return std::nullopt;
    return c.peak(center, radius);
}

void EchoCanceller::setWorkerLimit(size_t workers) {
    s_->workerLimit = workers;
}

void EchoCanceller::Suppressor::read(SampleSource& mic, SampleSource& reference, const SegmentFrames& f) {
    const auto covered = static_cast<size_t>(f.covered());
    mic.read(f.begin(), std::span<float>(micFrames.data(), covered));
    reference.read(f.begin() - f.delay, std::span<float>(refFrames.data(), covered));
}

void EchoCanceller::Suppressor::transformBatch(const SegmentFrames& f, int64_t first, int64_t count,
                                               const float* win, bool transform) {
    float* micTime = analysis.time();
    float* refTime = micTime + kBatch * kFrame;
    for (int64_t j = 0; j < count; ++j) {
        const auto at = static_cast<size_t>((first + j - f.first) * hop);
        windowed(micFrames.data() + at, win, micTime + j * kFrame);
        windowed(refFrames.data() + at, win, refTime + j * kFrame);
    }
    if (transform) analysis.forward();
}

void EchoCanceller::Suppressor::spectra(SampleSource& mic, SampleSource& reference, const SegmentFrames& f,
                                        const float* win, SegmentSpectra& out) {
    read(mic, reference, f);
    for (int64_t first = f.first; first < f.end; first += kBatch) {
        transformBatch(f, first, std::min<int64_t>(kBatch, f.end - first), win, false);
        analysis.forwardInto(out.batch(static_cast<size_t>(first - f.first) / kBatch));
    }
    // Handed over whole: the next segment is read into the buffer the slot had.
    micFrames.swap(out.samples);
    if (micFrames.size() != out.samples.size()) micFrames.resize(out.samples.size());
}

void EchoCanceller::Suppressor::suppressBatch(const SegmentFrames& f, int64_t first, int64_t count,
                                              const Bin* mic, const Bin* reference, const float* win,
                                              EchoCounters* counters) {
    for (int64_t j = 0; j < count; ++j) {
        const FrameResult fr =
            suppressFrame(mic + j * kBins, reference + j * kBins, synthesis.spectrum() + j * kBins, *scratch,
                          averages.sxyRe(), averages.sxyIm(), averages.sxxAvg(), averages.syyAvg());
        if (!counters) continue;
        ++counters->dFrames;
        if (fr.farEnd) ++counters->dFarEnd;
        if (fr.engaged) ++counters->dActive;
        counters->dCohSum += fr.maxCoherence;
        if (fr.maxCoherence > counters->dCohMax) counters->dCohMax = fr.maxCoherence;
    }
    synthesis.inverse();
    for (int64_t j = 0; j < count; ++j) {
        const float* y = synthesis.time() + j * kFrame;
        float* o = output.data() + (first + j - f.first) * hop;
        for (size_t i = 0; i < kFrame; ++i) o[i] += (y[i] * kInvFrame) * win[i];
    }
}

void EchoCanceller::Suppressor::suppress(const SegmentFrames& f, const SegmentSpectra& spectra,
                                         const float* win, EchoCounters* counters) {
    for (int64_t first = f.first; first < f.end; first += kBatch) {
        const Bin* mic = spectra.batch(static_cast<size_t>(first - f.first) / kBatch);
        suppressBatch(f, first, std::min<int64_t>(kBatch, f.end - first), mic, mic + kBatch * kBins, win,
                      counters);
    }
}

void EchoCanceller::Suppressor::run(SampleSource& mic, SampleSource& reference, const SegmentFrames& f,
                                    const float* win) {
    read(mic, reference, f);
    for (int64_t first = f.first; first < f.end; first += kBatch) {
        const int64_t count = std::min<int64_t>(kBatch, f.end - first);
        transformBatch(f, first, count, win, true);
        suppressBatch(f, first, count, analysis.spectrum(), analysis.spectrum() + kBatch * kBins, win,
                      nullptr);
    }
}

namespace {

// The cleaned track in order from segments computed apart: each segment's output starts with the samples its
// first frame shares with the previous segment's last one, where the two add up.
class SegmentJoiner {
  public:
    SegmentJoiner(int64_t length, const SampleSink& sink) : length_(length), sink_(sink) {}

    // `out` holds the segment's output from f.begin(), computed into zeros. Hands the finished samples on and
    // keeps the rest for the next segment. Returns the samples handed on.
    std::span<const float> take(float* out, const SegmentFrames& f) {
        for (size_t i = 0; i < carry_.size(); ++i) out[i] = carry_[i] + out[i];
        const auto n = static_cast<size_t>(std::min(f.finished(), length_ - f.begin()));
        const std::span<const float> done(out, n);
        sink_(done);
        std::copy(out + f.finished(), out + f.covered(), carry_.begin());
        return done;
    }

  private:
    int64_t length_;
    const SampleSink& sink_;
    std::vector<float> carry_ = std::vector<float>(EchoCanceller::hop, 0.0f);
};

// Runs compute(worker, i) for i = 0 .. count - 1 on `workers` threads and hands each result to use(i) on the
// caller's thread in ascending order of i. At most `ahead` results wait to be used, in slot i % ahead. False
// when the threads could not be had (nothing has run then).
template <class Compute, class Use>
bool inOrderOnThreads(size_t count, size_t workers, size_t ahead, Compute compute, Use use) {
    std::mutex mutex;
    std::condition_variable changed;
    size_t next = 0, used = 0;
    std::vector<char> ready(ahead, 0);
    bool stopping = false;
    auto work = [&](size_t worker) {
        for (;;) {
            size_t i;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopping || next >= count || next < used + ahead; });
                if (stopping || next >= count) return;
                i = next++;
            }
            compute(worker, i);
            {
                std::lock_guard lock(mutex);
                ready[i % ahead] = 1;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    try {
        for (size_t w = 0; w < workers; ++w) threads.emplace_back(work, w);
    } catch (const std::system_error&) {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        for (std::thread& t : threads) t.join();
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return ready[i % ahead] != 0; });
        }
        use(i);
        {
            std::lock_guard lock(mutex);
            ready[i % ahead] = 0;
            used = i + 1;
        }
        changed.notify_all();
    }
    for (std::thread& t : threads) t.join();
    return true;
}

}  // namespace

size_t EchoCanceller::prepareWorkers(size_t segmentCount, int64_t segmentLength) {
    State& s = *s_;
    const size_t cores = std::thread::hardware_concurrency();
    size_t workers = segmentCount < 2 || cores < 2 ? 0 : std::min({s.workerLimit, cores, segmentCount});
    while (s.suppressors.size() < workers + 1) {
        std::optional<Suppressor> sibling = Suppressor::siblingOf(s.suppressors.front());
        if (!sibling) break;
        s.suppressors.push_back(std::move(sibling.value()));
    }
    for (Suppressor& sup : s.suppressors) sup.reserve(segmentLength);
    return std::min(workers, s.suppressors.size() - 1);
}

template <class Compute, class Use>
void EchoCanceller::overSegments(SampleSource& mic, SampleSource& reference, size_t workers, size_t ahead,
                                 Compute compute, Use use) {
    State& s = *s_;
    const size_t count = s.plan.runs.size();
    if (workers > 0) {
        std::vector<std::unique_ptr<SampleSource>> sources;
        for (size_t w = 0; w < workers; ++w) {
            sources.push_back(mic.clone());
            sources.push_back(reference.clone());
        }
        const bool ran = inOrderOnThreads(
            count, workers, ahead,
            [&](size_t w, size_t i) {
                compute(s.suppressors[w + 1], *sources[2 * w], *sources[2 * w + 1], i);
            },
            use);
        if (ran) return;
    }
    for (size_t i = 0; i < count; ++i) {
        compute(s.suppressors.front(), mic, reference, i);
        use(i);
    }
}

bool EchoCanceller::analyse(SampleSource& mic, SampleSource& reference, double sampleRate,
                            const SampleSink& cleaned) {
    const int64_t length = mic.size();
    if (length < frame || reference.size() < frame || !(sampleRate > 0)) return false;
    State& s = *s_;
    s.sampleRate = sampleRate;
    s.length = length;
    s.counters = {};
    s.plan = planEchoDelays(mic, reference, sampleRate, s.correlators, s.workerLimit);
    s.correlators.erase(s.correlators.begin() + 1, s.correlators.end());  // not needed again

    // The averages run on from one frame to the next across the whole track, so they are run in order, on
    // this thread, over spectra the workers compute ahead; what they were at each segment's start is kept for
    // replay(). The cleaned frames are made here too, in the same batches as replay() makes them, so that
    // both give the same samples.
    const std::vector<Seg>& runs = s.plan.runs;
    const int64_t runLength = longestRun(runs, length);
    const int64_t frameCount = (length + hop - 1) / hop;
    const size_t workers = prepareWorkers(runs.size(), runLength);
    const size_t ahead = std::max<size_t>(1, workers + 1);
    const auto framesPerSegment = static_cast<size_t>(runLength / hop + 2);
    Suppressor& here = s.suppressors.front();
    std::vector<SegmentSpectra> slots;
    for (size_t i = 0; i < ahead; ++i) {
        slots.emplace_back(framesPerSegment);
        slots.back().samples.resize(here.micFrames.size());
    }
    std::fill(here.averages.values.begin(), here.averages.values.end(), 0.0f);
    s.checkpoints.clear();
    s.checkpoints.reserve(runs.size() * Averages::kValues);
    MeanSquare micSquares(static_cast<size_t>(length)), cleanedSquares(static_cast<size_t>(length));
    const SampleSink measured = [&](std::span<const float> block) {
        cleanedSquares.add(block);
        cleaned(block);
    };
    SegmentJoiner joiner(length, measured);
    overSegments(
        mic, reference, workers, ahead,
        [&](Suppressor& sup, SampleSource& m, SampleSource& r, size_t i) {
            const SegmentFrames f = framesOf(runs, i, frameCount);
            SegmentSpectra& slot = slots[i % ahead];
            if (!f.empty()) sup.spectra(m, r, f, s.win.data(), slot);
        },
        [&](size_t i) {
            s.checkpoints.insert(s.checkpoints.end(), here.averages.values.begin(),
                                 here.averages.values.end());
            const SegmentFrames f = framesOf(runs, i, frameCount);
            if (f.empty()) return;
            const SegmentSpectra& slot = slots[i % ahead];
            std::fill(here.out(), here.out() + f.covered(), 0.0f);
            here.suppress(f, slot, s.win.data(), &s.counters);
            const std::span<const float> done = joiner.take(here.out(), f);
            micSquares.add(std::span<const float>(slot.samples).first(done.size()));
        });
    slots.clear();

    const float a = micSquares.value();
    const float b = cleanedSquares.value();
    const bool applied = std::isfinite(a) && std::isfinite(b) && b <= kAcceptRatio * a + kAcceptSlack;
    emitDiagnostics(s.plan.segments, sampleRate, applied, a, b);
    return applied;
}

void EchoCanceller::replay(SampleSource& mic, SampleSource& reference, const SampleSink& cleaned) {
    State& s = *s_;
    const std::vector<Seg>& runs = s.plan.runs;
    const int64_t frameCount = (s.length + hop - 1) / hop;
    const size_t workers = prepareWorkers(runs.size(), longestRun(runs, s.length));
    // A finished segment's output is swapped into its slot, so the worker goes on with the slot's buffer.
    const size_t ahead = std::max<size_t>(1, 2 * workers);
    std::vector<std::vector<float>> slots(ahead, s.suppressors.front().output);
    SegmentJoiner joiner(s.length, cleaned);
    overSegments(
        mic, reference, workers, ahead,
        [&](Suppressor& sup, SampleSource& m, SampleSource& r, size_t i) {
            // From the averages the segment started with, into zeros.
            const SegmentFrames f = framesOf(runs, i, frameCount);
            if (f.empty()) return;
            std::copy_n(s.checkpoints.begin() + static_cast<std::ptrdiff_t>(i * Averages::kValues),
                        Averages::kValues, sup.averages.values.begin());
            std::fill(sup.out(), sup.out() + f.covered(), 0.0f);
            sup.run(m, r, f, s.win.data());
            sup.output.swap(slots[i % ahead]);
        },
        [&](size_t i) {
            const SegmentFrames f = framesOf(runs, i, frameCount);
            if (!f.empty()) joiner.take(slots[i % ahead].data(), f);
        });
}

std::vector<float> EchoCanceller::process(std::span<const float> mic, std::span<const float> reference,
                                          double sampleRate) {
    SpanSource micSource(mic), referenceSource(reference);
    std::vector<float> out;
    size_t filled = 0;
    const bool applied = analyse(micSource, referenceSource, sampleRate, [&](std::span<const float> block) {
        if (out.empty()) out = zeroedLargeBuffer(mic.size());
        std::copy(block.begin(), block.end(), out.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += block.size();
    });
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
