// Enhanced offline echo cancellation: global alignment, a Kalman-stepped partitioned-block frequency-domain
// adaptive filter run twice, and a gentle residual echo suppressor. Spectra of the filter are held split into
// real and imaginary arrays of `paddedBins` floats per partition so the per-bin loops vectorise; bins beyond
// B stay zero.
#include "audio/enhanced_echo_canceller.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "audio/aec_diagnostics.h"
#include "audio/fft.h"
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
constexpr size_t kMinBlock = 64;
constexpr size_t kMaxBlock = 4096;

using Bin = std::complex<float>;

size_t blockFor(double sampleRate) {
    const double exact = sampleRate * EnhancedEchoCanceller::blockSeconds;
    const auto rounded = static_cast<size_t>(std::exp2(std::round(std::log2(std::max(exact, 1.0)))));
    return std::clamp(rounded, kMinBlock, kMaxBlock);
}

double energy(const float* x, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
    return sum;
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

    // One block: x the aligned reference, y the microphone (B samples each). Writes the error to e and
    // returns whether the echo estimate dominates the error (the far end alone is heard).
    bool filter(const float* x, const float* y, float* e) {
        const size_t n = 2 * b_;
        pushReference(x);
        if (quietRun_ > partitions_) {
            // No far-end sample anywhere in the filter's span: no echo estimate, nothing to learn.
            std::fill(yr_.begin(), yr_.end(), 0.0f);
            std::fill(yi_.begin(), yi_.end(), 0.0f);
            std::copy(y, y + b_, e);
            return false;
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
        const double echoEnergy = energy(echo, b_) * static_cast<double>(scale) * scale;
        const bool farEndAlone = echoEnergy > static_cast<double>(kSilentBlock) * static_cast<double>(b_) &&
                                 echoEnergy > kEchoDominance * energy(e, b_);
        errorFft_.forward();
        split(errorFft_.spectrum(), er_.data(), ei_.data());
        adapt();
        return farEndAlone;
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

// Reads the aligned reference for microphone block starting at t0.
struct AlignedReference {
    std::span<const float> reference;
    EchoAlignment alignment;
    double margin;
    void read(int64_t t0, float* out, size_t count) const {
        const double t = static_cast<double>(t0) + margin;
        readFractional(reference, t - alignment.at(t), 1.0 - alignment.drift, out, count);
    }
};

// Microphone block starting at t0, zero beyond its end.
void readMic(std::span<const float> mic, int64_t t0, float* out, size_t count) {
    if (static_cast<size_t>(t0) + count <= mic.size()) {
        std::copy_n(mic.data() + t0, count, out);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const auto t = static_cast<size_t>(t0) + i;
        out[i] = t < mic.size() ? mic[t] : 0.0f;
    }
}

}  // namespace

std::vector<float> EnhancedEchoCanceller::process(std::span<const float> mic,
                                                  std::span<const float> reference, double sampleRate) {
    report_ = EnhancedEchoReport{};
    report_.sampleRate = sampleRate;
    auto unchanged = [mic] { return std::vector<float>(mic.begin(), mic.end()); };
    if (!(sampleRate > 0)) return unchanged();
    const size_t b = blockFor(sampleRate);
    if (mic.size() < 2 * b || reference.size() < 2 * b) return unchanged();

    const float micMeanSquare = meanSquare(mic);
    auto finish = [&](std::vector<float> result, bool applied) {
        report_.applied = applied;
        const float outMeanSquare = meanSquare(result);
        if (micMeanSquare > 1e-12f && outMeanSquare > 1e-12f)
            report_.micDeltaDb = 10.0f * std::log10(outMeanSquare / micMeanSquare);
        const std::string line = formatEnhancedAecLine(report_);
        logErr(line);
        appendAecLog(line);
        return result;
    };

    report_.alignment = estimateEchoAlignment(mic, reference, sampleRate);
    const auto partitions =
        static_cast<size_t>(std::ceil(filterSeconds * sampleRate / static_cast<double>(b)));
    std::optional<Engine> engine = report_.alignment ? Engine::create(b, partitions) : std::nullopt;
    if (!engine) return finish(unchanged(), false);

    const AlignedReference aligned{reference, *report_.alignment, std::round(marginSeconds * sampleRate)};
    const auto length = static_cast<int64_t>(mic.size());
    const auto blocks = (length + static_cast<int64_t>(b) - 1) / static_cast<int64_t>(b);
    std::vector<float> x(b), y(b), e(b), frame(2 * b);

    // First pass: from the first block in which the far end is heard, for warmUpSeconds; output discarded.
    int64_t firstActive = 0;
    for (; firstActive < blocks; ++firstActive) {
        aligned.read(firstActive * static_cast<int64_t>(b), x.data(), b);
        if (energy(x.data(), b) > static_cast<double>(kSilentBlock) * static_cast<double>(b)) break;
    }
    const auto warmUpBlocks = static_cast<int64_t>(warmUpSeconds * sampleRate / static_cast<double>(b));
    // Each pass starts with the filter's span of reference history before its first block (the reference
    // ahead of the microphone's first sample is real audio when the delay is shorter than the margin).
    auto beginPassAt = [&](int64_t firstBlock) {
        engine->beginPass();
        for (auto k = firstBlock - static_cast<int64_t>(partitions) - 1; k < firstBlock; ++k) {
            aligned.read(k * static_cast<int64_t>(b), x.data(), b);
            engine->pushReference(x.data());
        }
    };
    beginPassAt(firstActive);
    for (int64_t k = firstActive; k < std::min(blocks, firstActive + warmUpBlocks); ++k) {
        const int64_t t0 = k * static_cast<int64_t>(b);
        aligned.read(t0, x.data(), b);
        readMic(mic, t0, y.data(), b);
        const bool farEndAlone = engine->filter(x.data(), y.data(), e.data());
        std::fill(frame.begin(), frame.end(), 0.0f);
        engine->suppress(e.data(), farEndAlone, frame.data());
    }

    // Second pass: the output. Each frame covers [t0 - B, t0 + B); one block past the end completes the last.
    std::vector<float> out = zeroedLargeBuffer(mic.size());
    std::vector<uint8_t> farEndBlocks(static_cast<size_t>(blocks), 0);
    beginPassAt(0);
    for (int64_t k = 0; k <= blocks; ++k) {
        const int64_t t0 = k * static_cast<int64_t>(b);
        aligned.read(t0, x.data(), b);
        readMic(mic, t0, y.data(), b);
        const bool farEndAlone = engine->filter(x.data(), y.data(), e.data());
        if (k < blocks) farEndBlocks[static_cast<size_t>(k)] = farEndAlone;
        std::fill(frame.begin(), frame.end(), 0.0f);
        engine->suppress(e.data(), farEndAlone, frame.data());
        const int64_t begin = t0 - static_cast<int64_t>(b);
        if (begin >= 0 && begin + static_cast<int64_t>(2 * b) <= length) {
            float* o = out.data() + begin;
            for (size_t i = 0; i < 2 * b; ++i) o[i] += frame[i];
        } else {
            for (size_t i = 0; i < 2 * b; ++i) {
                const int64_t t = begin + static_cast<int64_t>(i);
                if (t >= 0 && t < length) out[static_cast<size_t>(t)] += frame[i];
            }
        }
    }

    double removed = 0, kept = 0;
    for (int64_t k = 0; k < blocks; ++k) {
        if (!farEndBlocks[static_cast<size_t>(k)]) continue;
        const int64_t t0 = k * static_cast<int64_t>(b);
        const size_t count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(b), length - t0));
        removed += energy(mic.data() + t0, count);
        kept += energy(out.data() + t0, count);
    }
    if (removed > 0 && kept > 0)
        report_.echoReductionDb = static_cast<float>(10.0 * std::log10(removed / kept));

    if (meanSquare(out) > kAcceptRatio * micMeanSquare + 1e-12f) return finish(unchanged(), false);
    return finish(std::move(out), true);
}

std::string formatEnhancedAecLine(const EnhancedEchoReport& r) {
    const char* applied = r.applied ? "yes" : (r.alignment ? "no(reverted)" : "no(no echo found)");
    std::string delay = "none", drift = "none";
    int windows = 0;
    if (r.alignment) {
        delay = formatString("%.1f", r.alignment->delay / r.sampleRate * 1000.0);
        drift = formatString("%.1f", r.alignment->drift * 1e6);
        windows = r.alignment->windows;
    }
    return formatString(
        "[aec] enhanced applied=%s delayMs=%s driftPpm=%s windows=%d echoReduction=%.1fdB micΔ=%.1fdB",
        applied, delay.c_str(), drift.c_str(), windows, static_cast<double>(r.echoReductionDb),
        static_cast<double>(r.micDeltaDb));
}

}  // namespace lumra
