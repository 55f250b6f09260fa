// Enhanced offline echo cancellation: a delay track, a Kalman-stepped partitioned-block frequency-domain
// adaptive filter run twice, a gentle residual echo suppressor, and a measurement of what it removed. Spectra
// of the filter are held split into real and imaginary arrays of `paddedBins` floats per partition so the
// per-bin loops vectorise; bins beyond B stay zero.
#include "audio/enhanced_echo_canceller.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <deque>
#include <limits>

#include "audio/aec_diagnostics.h"
#include "audio/fft.h"
#include "audio/fractional_read.h"
#include "audio/sample_source.h"
#include "audio/sample_utils.h"
#include "core/format.h"
#include "core/large_buffer.h"
#include "core/log.h"

namespace lumra {

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr float kErrorSmoothing = 0.5f;      // per block, of the error power S in the Kalman gain
constexpr float kInitialUncertainty = 1.0f;  // of each filter bin, |W|^2 units; far above any room's response
constexpr float kTransition = 0.9999f;       // squared state transition factor per block (tracking)
constexpr float kPowerSmoothing = 0.6f;      // per block, of the suppressor's power spectra
constexpr float kLeakMemory = 0.995f;        // per echo-dominated block, of the leak regression (~4 s)
constexpr float kEchoDominance = 4.0f;  // echo estimate energy over error energy that marks far end alone
constexpr float kSilentBlock = 1e-9f;   // mean square of an echo estimate block that counts as silence
constexpr float kAcceptRatio = 4.0f;    // result energy at most this times the microphone's
constexpr float kTiny = 1e-30f;
// Blocks past the filter's span without any far end after which the echo estimate has faded to nothing.
constexpr size_t kQuietBeforePassThrough = 50;
// The reduction meter: the near end talks where the error over the echo estimate stands this far above its
// running low quantile (or where the microphone is this far above its floor while the far end is silent), and
// blocks within the hangover of near-end speech are not counted.
constexpr double kNearAboveUsualDb = 10;
constexpr double kQuantile = 0.1;
constexpr size_t kCompareBlocks = 5;
constexpr double kNearOverEcho = 1.26;  // and where the microphone carries more than the echo estimate (1 dB)
constexpr double kQuantileStepDb = 0.2;  // per block, upwards; downwards (1 - q) / q times as much
constexpr double kLearnStepDb = 1.0;     // the same in the first pass
constexpr double kNearAboveFloorDb = 10.0;
constexpr double kFloorQuantile = 0.1;   // of the error's and the microphone's energy: their floors
constexpr double kEchoOverFloor = 10.0;  // the ratio of error to echo is learnt where the echo part is larger
constexpr double kHangoverSeconds = 0.25;
constexpr double kMinMeasuredSeconds = 1.0;
constexpr double kHeardBelowLoudest = 1e-5;  // an echo estimate 50 dB under the loudest is no echo to remove
constexpr double kSettleSeconds = 5.0;       // the figure leaves out the start, where the canceller settles
constexpr double kDriftSpanSeconds =
    10.0;  // a drift is given for pieces of the delay track at least this long
constexpr size_t kMinBlock = 64;
// The timing loop: a share of each block's measured timing error is taken into the reading position, never
// more than this step (a jump is the delay track's to follow).
constexpr double kTimingGain = 0.3;
constexpr double kTimingStep = 0.5;
constexpr size_t kGuardStretch = 128;  // samples compared at a time by keepNoLouderThanMic
constexpr double kGuardRatio = 2.0;    // error energy over the microphone's (3 dB) that counts as louder
constexpr size_t kMaxBlock = 4096;

using Bin = std::complex<float>;

size_t blockFor(double sampleRate) {
    const double exact = sampleRate * EnhancedEchoCanceller::blockSeconds;
    const auto rounded = static_cast<size_t>(std::exp2(std::round(std::log2(std::max(exact, 1.0)))));
    return std::clamp(rounded, kMinBlock, kMaxBlock);
}

constexpr size_t kLanes = 8;  // partial sums kept apart, so the loops vectorise without reordering a sum

double energy(const float* x, size_t n) {
    float lane[kLanes] = {};
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (size_t j = 0; j < kLanes; ++j) lane[j] += x[i + j] * x[i + j];
    double sum = 0;
    for (float v : lane) sum += v;
    for (; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

// Least-squares timing error of e against the slope of the echo estimate: see Engine::filter.
double lateness(const float* echo, const float* e, size_t n, float scale) {
    float slopeError[kLanes] = {}, slopeSquares[kLanes] = {};
    size_t i = 1;
    for (; i + kLanes + 1 <= n; i += kLanes)
        for (size_t j = 0; j < kLanes; ++j) {
            const float slope = 0.5f * (echo[i + j + 1] - echo[i + j - 1]) * scale;
            slopeError[j] += slope * e[i + j];
            slopeSquares[j] += slope * slope;
        }
    double se = 0, ss = 0;
    for (size_t j = 0; j < kLanes; ++j) se += slopeError[j], ss += slopeSquares[j];
    for (; i + 1 < n; ++i) {
        const double slope = 0.5 * static_cast<double>(echo[i + 1] - echo[i - 1]) * scale;
        se += slope * e[i], ss += slope * slope;
    }
    return ss > 0 ? -se / ss : 0.0;
}

// y += x w (complex, per bin) and power += |x|^2. Separate arrays, so the loop vectorises.
void accumulateProduct(const float* __restrict xr, const float* __restrict xi, const float* __restrict wr,
                       const float* __restrict wi, float* __restrict yr, float* __restrict yi,
                       float* __restrict power, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        yr[k] += xr[k] * wr[k] - xi[k] * wi[k];
        yi[k] += xr[k] * wi[k] + xi[k] * wr[k];
        power[k] += xr[k] * xr[k] + xi[k] * xi[k];
    }
}

// w += conj(x) g (g the step-weighted error) and power += |w|^2 of the result.
void gradientStep(const float* __restrict xr, const float* __restrict xi, const float* __restrict gr,
                  const float* __restrict gi, float* __restrict wr, float* __restrict wi,
                  float* __restrict power, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        wr[k] += xr[k] * gr[k] + xi[k] * gi[k];
        wi[k] += xr[k] * gi[k] - xi[k] * gr[k];
        power[k] += wr[k] * wr[k] + wi[k] * wi[k];
    }
}

// All state of one run at one sample rate.
class Engine {
  public:
    static std::optional<Engine> create(size_t block, size_t partitions) {
        auto first = RealFft::create(2 * block, 1);
        if (!first) return std::nullopt;
        auto a = first->sibling(), b = first->sibling(), c = first->sibling();
        if (!a || !b || !c) return std::nullopt;
        return Engine(block, partitions, std::move(*first), std::move(*a), std::move(*b), std::move(*c));
    }

    size_t block() const { return b_; }

    // The same state in an engine of its own (the transforms' plans shared).
    std::optional<Engine> copy() const {
        auto a = fft_.sibling(), b = errorFft_.sibling(), c = constrainFft_.sibling(),
             d = suppressFft_.sibling();
        if (!a || !b || !c || !d) return std::nullopt;
        Engine e(b_, partitions_, std::move(*a), std::move(*b), std::move(*c), std::move(*d));
        e.head_ = head_, e.quietRun_ = quietRun_, e.constrainNext_ = constrainNext_;
        e.xr_ = xr_, e.xi_ = xi_, e.wr_ = wr_, e.wi_ = wi_, e.yr_ = yr_, e.yi_ = yi_, e.er_ = er_,
        e.ei_ = ei_;
        e.xPower_ = xPower_, e.wPower_ = wPower_, e.errorPower_ = errorPower_, e.uncertainty_ = uncertainty_;
        e.gain_ = gain_, e.se_ = se_, e.sy_ = sy_, e.leakNum_ = leakNum_, e.leakDen_ = leakDen_;
        e.history_ = history_, e.previousError_ = previousError_;
        return e;
    }

    // Called before each pass: the reference history and the suppressor's spectra start afresh; the filter,
    // its uncertainty, the error power (which sets the step; at zero the step would be a full one) and the
    // suppressor's leak carry over.
    void beginPass() {
        std::fill(xr_.begin(), xr_.end(), 0.0f);
        std::fill(xi_.begin(), xi_.end(), 0.0f);
        std::fill(history_.begin(), history_.end(), 0.0f);
        std::fill(previousError_.begin(), previousError_.end(), 0.0f);
        std::fill(se_.begin(), se_.end(), 0.0f);
        std::fill(sy_.begin(), sy_.end(), 0.0f);
        quietRun_ = 0;
    }

    // What filter() saw in a block.
    struct Block {
        bool farEnd = false;         // far-end sound somewhere in the filter's span
        bool echoDominates = false;  // the echo estimate dominates the error (the far end alone is heard)
        double echo = 0;             // energy of the echo estimate
        double error = 0;            // energy of the error
        double lateBy = 0;  // samples the echo comes later than the filter expects it (small ones only)
    };

    // One block: x the aligned reference, y the microphone (B samples each). Writes the error to e.
    Block filter(const float* x, const float* y, float* e) {
        const size_t n = 2 * b_;
        pushReference(x);
        if (quietRun_ > partitions_) {
            // No far-end sample anywhere in the filter's span: no echo estimate, nothing to learn.
            std::fill(yr_.begin(), yr_.end(), 0.0f);
            std::fill(yi_.begin(), yi_.end(), 0.0f);
            std::copy(y, y + b_, e);
            return {false, false, 0.0, energy(e, b_)};
        }
        std::fill(yr_.begin(), yr_.end(), 0.0f);
        std::fill(yi_.begin(), yi_.end(), 0.0f);
        std::fill(xPower_.begin(), xPower_.end(), 0.0f);
        for (size_t p = 0; p < partitions_; ++p) {
            const size_t q = (head_ + p) % partitions_;
            accumulateProduct(slot(xr_, q), slot(xi_, q), slot(wr_, p), slot(wi_, p), yr_.data(), yi_.data(),
                              xPower_.data(), paddedBins_);
        }
        join(yr_.data(), yi_.data(), fft_.spectrum());
        fft_.inverse();
        const float scale = 1.0f / static_cast<float>(n);
        const float* echo = fft_.time() + b_;
        float* padded = errorFft_.time();
        std::fill(padded, padded + b_, 0.0f);
        for (size_t i = 0; i < b_; ++i) {
            e[i] = y[i] - echo[i] * scale;
            padded[b_ + i] = e[i];
        }
        Block block;
        block.farEnd = true;
        block.echo = energy(echo, b_) * static_cast<double>(scale) * scale;
        block.error = energy(e, b_);
        block.echoDominates = block.echo > static_cast<double>(kSilentBlock) * static_cast<double>(b_) &&
                              block.echo > kEchoDominance * block.error;
        // Timing error: if the echo came delta samples later than estimated, y(t) = echo(t - delta), so the
        // error is -delta times the echo estimate's slope; least squares over the block.
        block.lateBy = lateness(echo, e, b_, scale);
        errorFft_.forward();
        split(errorFft_.spectrum(), er_.data(), ei_.data());
        adapt();
        return block;
    }

    // Takes the next block of the aligned reference into the filter's history.
    void pushReference(const float* x) {
        quietRun_ = std::all_of(x, x + b_, [](float v) { return v == 0.0f; }) ? quietRun_ + 1 : 0;
        std::copy(history_.begin() + static_cast<long>(b_), history_.end(), history_.begin());
        std::copy(x, x + b_, history_.begin() + static_cast<long>(b_));
        head_ = (head_ + partitions_ - 1) % partitions_;
        if (quietRun_ >= 2) {
            std::fill_n(slot(xr_, head_), paddedBins_, 0.0f);
            std::fill_n(slot(xi_, head_), paddedBins_, 0.0f);
        } else {
            std::copy(history_.begin(), history_.end(), fft_.time());
            fft_.forward();
            split(fft_.spectrum(), slot(xr_, head_), slot(xi_, head_));
        }
    }

    // Residual suppression of the error block just filtered: adds the 2B-sample output frame, which covers
    // the previous block and this one, into frame.
    void suppress(const float* e, bool farEndAlone, float* frame) {
        const size_t n = 2 * b_;
        if (quietRun_ > partitions_ + kQuietBeforePassThrough) {
            // The echo estimate has decayed to nothing: every gain would be 1, and analysis then synthesis
            // with unit gains multiplies by the window twice.
            for (size_t i = 0; i < b_; ++i) {
                frame[i] += previousError_[i] * window_[i] * window_[i];
                frame[b_ + i] += e[i] * window_[b_ + i] * window_[b_ + i];
            }
            std::copy(e, e + b_, previousError_.begin());
            std::fill(sy_.begin(), sy_.end(), 0.0f);
            return;
        }
        float* t = suppressFft_.time();
        for (size_t i = 0; i < b_; ++i) {
            t[i] = previousError_[i] * window_[i];
            t[b_ + i] = e[i] * window_[b_ + i];
        }
        std::copy(e, e + b_, previousError_.begin());
        suppressFft_.forward();
        Bin* f = suppressFft_.spectrum();
        for (size_t k = 0; k < bins_; ++k) {
            se_[k] = kPowerSmoothing * se_[k] + (1.0f - kPowerSmoothing) * std::norm(f[k]);
            sy_[k] =
                kPowerSmoothing * sy_[k] + (1.0f - kPowerSmoothing) * (yr_[k] * yr_[k] + yi_[k] * yi_[k]);
        }
        if (farEndAlone) {
            for (size_t k = 0; k < bins_; ++k) {
                leakNum_[k] = kLeakMemory * leakNum_[k] + se_[k] * sy_[k];
                leakDen_[k] = kLeakMemory * leakDen_[k] + sy_[k] * sy_[k];
            }
        }
        for (size_t k = 0; k < bins_; ++k) {
            const float leak = leakNum_[k] / (leakDen_[k] + kTiny);
            const float residual = EnhancedEchoCanceller::overEstimate * leak * sy_[k];
            const float gain = 1.0f - residual / (se_[k] + kTiny);
            f[k] *= std::clamp(gain, EnhancedEchoCanceller::suppressionFloor, 1.0f);
        }
        suppressFft_.inverse();
        const float scale = 1.0f / static_cast<float>(n);
        for (size_t i = 0; i < n; ++i) frame[i] += t[i] * window_[i] * scale;
    }

  private:
    Engine(size_t block, size_t partitions, RealFft fft, RealFft errorFft, RealFft constrainFft,
           RealFft suppressFft)
        : b_(block),
          bins_(block + 1),
          paddedBins_((block + 1 + 7) / 8 * 8),
          partitions_(partitions),
          fft_(std::move(fft)),
          errorFft_(std::move(errorFft)),
          constrainFft_(std::move(constrainFft)),
          suppressFft_(std::move(suppressFft)),
          xr_(partitions * paddedBins_),
          xi_(partitions * paddedBins_),
          wr_(partitions * paddedBins_),
          wi_(partitions * paddedBins_),
          yr_(paddedBins_),
          yi_(paddedBins_),
          er_(paddedBins_),
          ei_(paddedBins_),
          xPower_(paddedBins_),
          wPower_(paddedBins_),
          errorPower_(paddedBins_),
          uncertainty_(paddedBins_, kInitialUncertainty),
          se_(bins_),
          sy_(bins_),
          leakNum_(bins_),
          leakDen_(bins_),
          history_(2 * block),
          previousError_(block),
          window_(2 * block) {
        const size_t n = 2 * block;
        for (size_t i = 0; i < n; ++i) {
            const float angle = kTwoPi * static_cast<float>(i) / static_cast<float>(n);
            window_[i] = std::sqrt(0.5f - 0.5f * std::cos(angle));
        }
    }

    float* slot(std::vector<float>& v, size_t partition) { return v.data() + partition * paddedBins_; }

    void split(const Bin* spectrum, float* re, float* im) const {
        for (size_t k = 0; k < bins_; ++k) re[k] = spectrum[k].real(), im[k] = spectrum[k].imag();
    }
    void join(const float* re, const float* im, Bin* spectrum) const {
        for (size_t k = 0; k < bins_; ++k) spectrum[k] = Bin(re[k], im[k]);
    }

    // Kalman step: mu = U / (U sum|X|^2 + S), W_p += mu conj(X_p) E, then U shrinks by what was learnt and
    // grows by the process noise; then the gradient constraint on one partition.
    void adapt() {
        for (size_t k = 0; k < paddedBins_; ++k) {
            errorPower_[k] = kErrorSmoothing * errorPower_[k] +
                             (1.0f - kErrorSmoothing) * (er_[k] * er_[k] + ei_[k] * ei_[k]);
            const float mu = uncertainty_[k] / (uncertainty_[k] * xPower_[k] + errorPower_[k] + kTiny);
            gain_[k] = mu;
            er_[k] *= mu;
            ei_[k] *= mu;
        }
        std::fill(wPower_.begin(), wPower_.end(), 0.0f);
        for (size_t p = 0; p < partitions_; ++p) {
            const size_t q = (head_ + p) % partitions_;
            gradientStep(slot(xr_, q), slot(xi_, q), er_.data(), ei_.data(), slot(wr_, p), slot(wi_, p),
                         wPower_.data(), paddedBins_);
        }
        const float processNoise = (1.0f - kTransition) / static_cast<float>(partitions_);
        for (size_t k = 0; k < paddedBins_; ++k)
            uncertainty_[k] = kTransition *
                                  (1.0f - 0.5f * gain_[k] * xPower_[k] / static_cast<float>(partitions_)) *
                                  uncertainty_[k] +
                              processNoise * wPower_[k];
        constrain(constrainNext_);
        constrainNext_ = (constrainNext_ + 1) % partitions_;
    }

    // Keeps partition p a filter of B taps: its impulse response beyond B is cleared.
    void constrain(size_t p) {
        const size_t n = 2 * b_;
        join(slot(wr_, p), slot(wi_, p), constrainFft_.spectrum());
        constrainFft_.inverse();
        float* t = constrainFft_.time();
        const float scale = 1.0f / static_cast<float>(n);
        for (size_t i = 0; i < b_; ++i) t[i] *= scale;
        std::fill(t + b_, t + n, 0.0f);
        constrainFft_.forward();
        split(constrainFft_.spectrum(), slot(wr_, p), slot(wi_, p));
    }

    size_t b_;           // block length, samples
    size_t bins_;        // b_ + 1 stored bins
    size_t paddedBins_;  // bins_ rounded up to whole vectors
    size_t partitions_;
    size_t head_ = 0;                 // ring slot of the newest reference spectrum
    size_t quietRun_ = 0;             // consecutive blocks whose aligned reference is all zeros
    size_t constrainNext_ = 0;        // partition constrained at the next block
    RealFft fft_;                     // reference forward, then echo estimate inverse
    RealFft errorFft_;                // [0, e] forward
    RealFft constrainFft_;            // one partition's filter, inverse and forward
    RealFft suppressFft_;             // windowed error frame, forward and inverse
    std::vector<float> xr_, xi_;      // reference spectra, partitions_ x paddedBins_ ring
    std::vector<float> wr_, wi_;      // filter spectra, partition p delays p blocks
    std::vector<float> yr_, yi_;      // echo estimate spectrum of the current block
    std::vector<float> er_, ei_;      // error spectrum, then mu-weighted
    std::vector<float> xPower_;       // sum over partitions of |X_p|^2, per bin
    std::vector<float> wPower_;       // sum over partitions of |W_p|^2, per bin
    std::vector<float> errorPower_;   // smoothed |E|^2 (S), per bin
    std::vector<float> uncertainty_;  // U, per bin
    std::vector<float> gain_ = std::vector<float>(paddedBins_);  // mu of the current block
    std::vector<float> se_, sy_;            // suppressor: smoothed error-frame and echo-estimate power
    std::vector<float> leakNum_, leakDen_;  // regression of error power on echo-estimate power
    std::vector<float> history_;            // the last 2B aligned reference samples
    std::vector<float> previousError_;      // error block before the current one
    std::vector<float> window_;             // periodic square-root Hann, 2B
};

// The reference as the filter sees it: at microphone sample t, reference sample t + margin - delay(t +
// margin).
class AlignedReference {
  public:
    AlignedReference(SampleSource& reference, const EchoDelayTrack& track, double margin)
        : reference_(reference), track_(track), margin_(margin) {}

    // Microphone samples t0 .. t0 + count - 1, at the delay of the track (split where it jumps) and `later`
    // samples more.
    void read(int64_t t0, float* out, size_t count, double later) {
        double t = static_cast<double>(t0) + margin_;
        while (count > 0) {
            size_t part = count;
            const size_t p = track_.pieceAt(t);
            if (auto jump = track_.nextJump(t); jump && *jump < t + static_cast<double>(count))
                part = std::clamp<size_t>(static_cast<size_t>(std::ceil(*jump - t)), 1, count);
            readFractional(reference_, t - track_.atIn(p, t) - later, 1.0 - track_.slopeIn(p, t), out, part,
                           scratch_);
            out += part, count -= part, t += static_cast<double>(part);
        }
    }

  private:
    SampleSource& reference_;
    const EchoDelayTrack& track_;
    double margin_;
    std::vector<float> scratch_;
};

// Microphone over result energy in the blocks where only the far end is heard, decided as the blocks come
// with a fixed look-ahead (the hangover), so it keeps only a few blocks.
class ReductionMeter {
  public:
    // Blocks before `settle` are counted apart: the figure is given from there on when there is enough of it.
    ReductionMeter(size_t hangover, size_t settle) : hangover_(hangover), settle_(settle) {}

    // A block of the first pass: it only teaches the meter the usual level of the error.
    void learn(const Engine::Block& b, double mic, double out) {
        step_ = kLearnStepDb;
        nearEndTalks(b, mic, out);
        step_ = kQuantileStepDb;
    }

    // Blocks in order: the engine's view, and the energies of the microphone and the result over its samples.
    void add(const Engine::Block& b, double mic, double out) {
        loudestEcho_ = std::max(loudestEcho_, b.echo);
        const bool heard = b.farEnd && b.echo > kHeardBelowLoudest * loudestEcho_;
        pending_.push_back({heard, nearEndTalks(b, mic, out), mic, out});
        while (next_ + hangover_ < front_ + pending_.size()) decide();
    }
    // The last blocks, decided without the blocks that never came after them.
    void finish() {
        while (next_ < front_ + pending_.size()) decide();
    }
    std::optional<float> reductionDb(size_t minBlocks) const {
        Sums all = settled_;
        if (all.blocks < minBlocks)
            all.mic += settling_.mic, all.out += settling_.out, all.blocks += settling_.blocks;
        if (all.blocks < minBlocks || all.mic <= 0) return std::nullopt;
        if (all.out <= 0) return std::numeric_limits<float>::infinity();
        return static_cast<float>(10.0 * std::log10(all.mic / all.out));
    }
    // The second pass starts over, with the usual levels the first one taught.
    void restart() {
        pending_.clear();
        front_ = next_ = 0;
    }

  private:
    struct Pending {
        bool farEnd, nearEnd;
        double mic, out;
    };

    // Quantile trackers (in dB): up by a step when above, down by (1 - q) / q steps when below; the first
    // pass learns with larger steps.
    void track(double value, double quantile, double& tracked, bool& known) const {
        if (!known) tracked = value, known = true;
        tracked += value > tracked ? step_ : -step_ * (1 - quantile) / quantile;
    }

    // The near end talks where the error stands well above what the echo estimate and the error's floor
    // explain, or where the microphone carries sound while no far end is in the filter's span.
    // Energies are compared over the last few blocks: speech lasts, a residual echo flickers.
    bool nearEndTalks(const Engine::Block& b, double mic, double out) {
        recent_[recentAt_] = {b.echo, out, mic};
        recentAt_ = (recentAt_ + 1) % recent_.size();
        double echo = 0, result = 0, sound = 0;
        for (const Recent& r : recent_) echo += r.echo, result += r.out, sound += r.mic;
        const double soundDb = 10.0 * std::log10(sound + 1e-30);
        if (!b.farEnd || b.echo <= kTiny) {
            track(soundDb, kFloorQuantile, micFloorDb_, micFloorKnown_);
            return soundDb > micFloorDb_ + kNearAboveFloorDb;
        }
        const double resultDb = 10.0 * std::log10(result + 1e-30);
        track(resultDb, kFloorQuantile, resultFloorDb_, resultFloorKnown_);
        const double floor = std::pow(10.0, resultFloorDb_ / 10);
        const double usual = usualKnown_ ? std::pow(10.0, usualDb_ / 10) : 0.0;
        const bool talks = result > (usual * echo + floor) * std::pow(10.0, kNearAboveUsualDb / 10) &&
                           sound > kNearOverEcho * echo;
        // The ratio is learnt where the echo, not the floor, makes the result.
        if (!usualKnown_ || usual * echo > kEchoOverFloor * floor)
            track(10.0 * std::log10((result + 1e-30) / (echo + 1e-30)), kQuantile, usualDb_, usualKnown_);
        return talks;
    }

    // Block next_ is counted when the far end is heard in it and the near end in no block within the hangover
    // around it.
    void decide() {
        const size_t at = next_ - front_;
        const size_t last = std::min(pending_.size() - 1, at + hangover_);
        bool near = false;
        for (size_t i = at > hangover_ ? at - hangover_ : 0; i <= last; ++i)
            near = near || pending_[i].nearEnd;
        const Pending& p = pending_[at];
        if (p.farEnd && !near) {
            Sums& sums = next_ < settle_ ? settling_ : settled_;
            sums.mic += p.mic, sums.out += p.out, ++sums.blocks;
        }
        ++next_;
        while (front_ + hangover_ < next_) pending_.pop_front(), ++front_;
    }

    size_t hangover_;
    double step_ = kQuantileStepDb;
    double loudestEcho_ = 0;  // energy of the loudest echo estimate block so far
    std::deque<Pending> pending_;
    size_t front_ = 0;  // block number of pending_.front()
    size_t next_ = 0;   // block number decided next
    struct Recent {
        double echo = 0, out = 0, mic = 0;
    };
    std::array<Recent, kCompareBlocks> recent_{};
    size_t recentAt_ = 0;
    double usualDb_ = 0, resultFloorDb_ = 0, micFloorDb_ = 0;  // see nearEndTalks
    bool usualKnown_ = false, resultFloorKnown_ = false, micFloorKnown_ = false;
    size_t settle_;
    struct Sums {
        double mic = 0, out = 0;
        size_t blocks = 0;
    };
    Sums settling_, settled_;  // counted blocks before and from settle_
};

// Where taking the echo estimate away leaves clearly more than the microphone had (the path fell silent for a
// moment, or its delay changed a little before the track has it), the microphone goes on as it is.
void keepNoLouderThanMic(const float* y, float* e, size_t n) {
    for (size_t start = 0; start < n; start += kGuardStretch) {
        const size_t count = std::min(kGuardStretch, n - start);
        if (energy(e + start, count) > kGuardRatio * energy(y + start, count))
            std::copy_n(y + start, count, e + start);
    }
}

}  // namespace

// What analyse() leaves for replay(), and the passes both run.
struct EnhancedEchoCanceller::Run {
    size_t block = 0;
    size_t partitions = 0;
    double sampleRate = 0;
    double margin = 0;  // samples
    EchoDelayTrack track;
    std::optional<Engine> afterWarmUp;  // the filter as the output pass starts

    // Figures of the output pass for the report.
    struct Figures {
        double micSquares = 0, outSquares = 0;
        ReductionMeter* meter = nullptr;
    };

    // One pass over blocks [first, end) of the microphone, starting with the filter's span of reference
    // history before `first` (the reference ahead of the microphone's first sample is real audio when the
    // delay is shorter than the margin). Where the delay jumps the reference is read at the old delay up to
    // the jump and at the new one after it: what left the loudspeaker before the jump goes on ringing at the
    // old delay. Each frame covers [t0 - B, t0 + B), so block k - 1 of the output is complete once block k's
    // frame is in. `done(figures, mic, out)` gets each completed block: the engine's figures and the
    // microphone of that block, and the output; `end` one past the microphone's last block completes it.
    template <class Done>
    void pass(Engine& engine, SampleSource& mic, SampleSource& reference, int64_t first, int64_t end,
              Done&& done) {
        AlignedReference aligned(reference, track, margin);
        std::vector<float> x(block), y(block), e(block), frame(2 * block);
        std::vector<float> pending(2 * block, 0.0f), previousMic(block, 0.0f);
        Engine::Block previous;
        const int64_t length = mic.size();
        // The delay the track misses (a sound server's resampler moves it by fractions of a sample in steps),
        // as the filter's own timing error shows it; only while the echo estimate dominates the error.
        double later = 0;
        engine.beginPass();
        const auto b = static_cast<int64_t>(block);
        for (auto j = first - static_cast<int64_t>(partitions) - 1; j < first; ++j) {
            aligned.read(j * b, x.data(), block, later);
            engine.pushReference(x.data());
        }
        for (int64_t k = first; k < end; ++k) {
            const int64_t t0 = k * b;
            aligned.read(t0, x.data(), block, later);
            mic.read(t0, y);
            const Engine::Block figures = engine.filter(x.data(), y.data(), e.data());
            if (figures.echoDominates)
                later += kTimingGain * std::clamp(figures.lateBy, -kTimingStep, kTimingStep);
            keepNoLouderThanMic(y.data(), e.data(), block);
            std::fill(frame.begin(), frame.end(), 0.0f);
            engine.suppress(e.data(), figures.echoDominates, frame.data());
            for (size_t i = 0; i < 2 * block; ++i) pending[i] += frame[i];
            const int64_t begin = t0 - b;
            if (k > first && begin < length) {
                const auto count = static_cast<size_t>(std::min(b, length - begin));
                done(previous, std::span<const float>(previousMic.data(), count),
                     std::span<const float>(pending.data(), count));
            }
            std::copy(pending.begin() + b, pending.end(), pending.begin());
            std::fill(pending.begin() + b, pending.end(), 0.0f);
            std::copy(y.begin(), y.end(), previousMic.begin());
            previous = figures;
        }
    }

    // The first far-end block, and the first pass over warmUpSeconds from there; its output is not kept.
    bool warmUp(Engine& engine, SampleSource& mic, SampleSource& reference, ReductionMeter& meter) {
        const auto b = static_cast<int64_t>(block);
        const int64_t blocks = (mic.size() + b - 1) / b;
        AlignedReference aligned(reference, track, margin);
        std::vector<float> x(block);
        int64_t firstActive = 0;
        for (; firstActive < blocks; ++firstActive) {
            aligned.read(firstActive * b, x.data(), block, 0.0);
            if (energy(x.data(), block) > static_cast<double>(kSilentBlock) * static_cast<double>(block))
                break;
        }
        const auto warmUpBlocks =
            static_cast<int64_t>(warmUpSeconds * sampleRate / static_cast<double>(block));
        pass(engine, mic, reference, firstActive, std::min(blocks, firstActive + warmUpBlocks),
             [&](const Engine::Block& figures, std::span<const float> y, std::span<const float> out) {
                 meter.learn(figures, energy(y.data(), y.size()), energy(out.data(), out.size()));
             });
        afterWarmUp = engine.copy();
        return afterWarmUp.has_value();
    }

    // The output pass, from the filter the first pass left.
    void output(SampleSource& mic, SampleSource& reference, const SampleSink& cleaned, Figures* figures) {
        std::optional<Engine> engine = afterWarmUp->copy();
        const auto b = static_cast<int64_t>(block);
        const int64_t blocks = (mic.size() + b - 1) / b;
        pass(*engine, mic, reference, 0, blocks + 1,
             [&](const Engine::Block& f, std::span<const float> y, std::span<const float> out) {
                 if (figures) {
                     const double m = energy(y.data(), y.size()), o = energy(out.data(), out.size());
                     figures->micSquares += m, figures->outSquares += o;
                     figures->meter->add(f, m, o);
                 }
                 cleaned(out);
             });
    }
};

EnhancedEchoCanceller::EnhancedEchoCanceller() = default;
EnhancedEchoCanceller::EnhancedEchoCanceller(EnhancedEchoCanceller&&) noexcept = default;
EnhancedEchoCanceller& EnhancedEchoCanceller::operator=(EnhancedEchoCanceller&&) noexcept = default;
EnhancedEchoCanceller::~EnhancedEchoCanceller() = default;

bool EnhancedEchoCanceller::analyse(SampleSource& mic, SampleSource& reference, double sampleRate,
                                    const SampleSink& cleaned) {
    report_ = EnhancedEchoReport{};
    report_.sampleRate = sampleRate;
    run_.reset();
    if (!(sampleRate > 0)) return false;
    const size_t b = blockFor(sampleRate);
    if (mic.size() < static_cast<int64_t>(2 * b) || reference.size() < static_cast<int64_t>(2 * b))
        return false;

    auto finish = [&](bool applied, double micSquares, double outSquares) {
        report_.applied = applied;
        if (micSquares > 1e-12 * static_cast<double>(mic.size()) &&
            outSquares > 1e-12 * static_cast<double>(mic.size()))
            report_.micDeltaDb = static_cast<float>(10.0 * std::log10(outSquares / micSquares));
        const std::string line = formatEnhancedAecLine(report_);
        logErr(line);
        appendAecLog(line);
        if (!applied) run_.reset();
        return applied;
    };

    report_.track = estimateEchoDelayTrack(mic, reference, sampleRate);
    const auto partitions =
        static_cast<size_t>(std::ceil(filterSeconds * sampleRate / static_cast<double>(b)));
    std::optional<Engine> engine = report_.track ? Engine::create(b, partitions) : std::nullopt;
    if (!engine) return finish(false, 0, 0);

    run_ = std::make_unique<Run>(
        Run{b, partitions, sampleRate, std::round(marginSeconds * sampleRate), *report_.track, std::nullopt});
    ReductionMeter meter(
        static_cast<size_t>(std::ceil(kHangoverSeconds * sampleRate / static_cast<double>(b))),
        static_cast<size_t>(kSettleSeconds * sampleRate / static_cast<double>(b)));
    if (!run_->warmUp(*engine, mic, reference, meter)) return finish(false, 0, 0);
    meter.restart();
    Run::Figures figures;
    figures.meter = &meter;
    run_->output(mic, reference, cleaned, &figures);
    meter.finish();
    report_.echoReductionDb = meter.reductionDb(
        static_cast<size_t>(std::ceil(kMinMeasuredSeconds * sampleRate / static_cast<double>(b))));
    const bool louder =
        figures.outSquares > kAcceptRatio * figures.micSquares + 1e-12 * static_cast<double>(mic.size());
    return finish(!louder, figures.micSquares, figures.outSquares);
}

void EnhancedEchoCanceller::replay(SampleSource& mic, SampleSource& reference, const SampleSink& cleaned) {
    if (run_) run_->output(mic, reference, cleaned, nullptr);
}

std::vector<float> EnhancedEchoCanceller::process(std::span<const float> mic,
                                                  std::span<const float> reference, double sampleRate) {
    SpanSource micSource(mic), referenceSource(reference);
    std::vector<float> out;
    out.reserve(mic.size());
    const bool applied =
        analyse(micSource, referenceSource, sampleRate,
                [&out](std::span<const float> block) { out.insert(out.end(), block.begin(), block.end()); });
    if (!applied) return {mic.begin(), mic.end()};
    return out;
}
std::string formatEnhancedAecLine(const EnhancedEchoReport& r) {
    const char* applied = r.applied ? "yes" : (r.track ? "no(reverted)" : "no(no echo found)");
    std::string delay = "none", drift = "none", reduction = "none";
    size_t windows = 0;
    if (r.track) {
        const double toMs = 1000.0 / r.sampleRate;
        const double first = r.track->firstDelay() * toMs, last = r.track->lastDelay() * toMs;
        // A delay that moved is given as where it started and where it ended.
        delay = std::abs(last - first) >= 1.0 ? formatString("%.1f→%.1f", first, last)
                                              : formatString("%.1f", r.track->medianDelay() * toMs);
        if (auto d = r.track->drift(kDriftSpanSeconds * r.sampleRate)) drift = formatString("%.1f", *d * 1e6);
        windows = r.track->knots();
    }
    if (r.echoReductionDb) reduction = formatString("%.1fdB", static_cast<double>(*r.echoReductionDb));
    return formatString(
        "[aec] enhanced applied=%s delayMs=%s driftPpm=%s windows=%zu echoReduction=%s micΔ=%.1fdB", applied,
        delay.c_str(), drift.c_str(), windows, reduction.c_str(), static_cast<double>(r.micDeltaDb));
}

}  // namespace lumra
