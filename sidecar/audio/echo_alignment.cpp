// Global echo delay and clock drift by GCC-PHAT over windows, a robust line fit, and a second round on the
// warped reference. Transforms follow audio/fft.h (unscaled, bins 0..N/2).
#include "audio/echo_alignment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/fft.h"

namespace lumra {

namespace {

// Interpolation kernel: taps k = -15 .. 16 around the sample at or before the position.
constexpr int kHalfTaps = 16;
constexpr int kTaps = 2 * kHalfTaps;
constexpr int kPhases = 1024;
constexpr double kKaiserBeta = 8.0;

constexpr double kFirstWindowSeconds = 0.7;  // short enough that 300 ppm smears the peak by ~10 samples
constexpr double kMaxDelaySeconds = 1.0;     // longest echo delay looked for
constexpr double kMinDelaySeconds = -0.1;  // the far end may be heard slightly early when clocks start apart
constexpr int64_t kRefineRadius = 64;      // samples searched around the first line in the second round
constexpr size_t kFirstRoundWindows = 48;
constexpr size_t kSecondRoundWindows = 24;
constexpr int64_t kMinWindow = 4096;
constexpr double kActiveMeanSquare = 1e-7;  // window energy (per sample) below which a side is silent
constexpr float kClearPeak = 6.0f;          // peak |r| over the RMS of r in the searched range
constexpr double kWhiteningGuard = 0.05;    // of the mean cross-spectrum magnitude: bins with almost no
                                            // shared energy are not raised to full weight
constexpr double kMaxDrift = 2000e-6;       // beyond this a "drift" is a mistaken fit, not a clock
constexpr int64_t kEnergyBlock = 1024;

double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-12 * sum) break;
    }
    return sum;
}

// table[q][j] weighs the sample at offset j - 15 for the fractional position q / kPhases.
const std::vector<std::array<float, kTaps>>& kernelTable() {
    static const std::vector<std::array<float, kTaps>> table = [] {
        std::vector<std::array<float, kTaps>> t(kPhases);
        const double norm = besselI0(kKaiserBeta);
        for (int q = 0; q < kPhases; ++q) {
            const double frac = static_cast<double>(q) / kPhases;
            for (int j = 0; j < kTaps; ++j) {
                const double x = frac - (j - (kHalfTaps - 1));
                const double r = x / kHalfTaps;
                const double window =
                    r * r < 1.0 ? besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / norm : 0.0;
                const double sinc = x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
                t[static_cast<size_t>(q)][static_cast<size_t>(j)] = static_cast<float>(sinc * window);
            }
        }
        return t;
    }();
    return table;
}

// Sum of taps[j] s[j] over the kernel, four lanes at a time (GCC/Clang vector extension; the loads are
// unaligned).
using Lanes = float __attribute__((vector_size(16)));
float dot(const float* taps, const float* s) {
    static_assert(kTaps % 8 == 0);
    Lanes a = {}, b = {};
    for (int j = 0; j < kTaps; j += 8) {
        Lanes t0, t1, s0, s1;
        std::memcpy(&t0, taps + j, sizeof t0);
        std::memcpy(&t1, taps + j + 4, sizeof t1);
        std::memcpy(&s0, s + j, sizeof s0);
        std::memcpy(&s1, s + j + 4, sizeof s1);
        a += t0 * s0;
        b += t1 * s1;
    }
    a += b;
    return (a[0] + a[2]) + (a[1] + a[3]);
}

struct Point {
    double t;      // microphone sample at the window's centre
    double delay;  // samples
};

struct Line {
    double delay = 0;
    double drift = 0;
    int agreeing = 0;  // points within the fit's tolerance
    double at(double t) const { return delay + drift * t; }
};

double median(std::vector<double> v) {
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(mid), v.end());
    if (v.size() % 2 == 1) return v[mid];
    const double upper = v[mid];
    return 0.5 * (upper + *std::max_element(v.begin(), v.begin() + static_cast<long>(mid)));
}

// Theil-Sen over pairs at least minSpan apart, then least squares over the points within tolerance.
Line fitLine(const std::vector<Point>& pts, double minSpan, double tolerance) {
    std::vector<double> slopes;
    for (size_t i = 0; i < pts.size(); ++i)
        for (size_t j = i + 1; j < pts.size(); ++j)
            if (std::abs(pts[j].t - pts[i].t) >= minSpan)
                slopes.push_back((pts[j].delay - pts[i].delay) / (pts[j].t - pts[i].t));
    Line line;
    line.drift = slopes.empty() ? 0.0 : median(slopes);
    if (std::abs(line.drift) > kMaxDrift) line.drift = 0.0;
    std::vector<double> offsets;
    for (const Point& p : pts) offsets.push_back(p.delay - line.drift * p.t);
    line.delay = median(offsets);

    double n = 0, st = 0, sd = 0, stt = 0, std_ = 0;
    double tMin = INFINITY, tMax = -INFINITY;
    for (const Point& p : pts) {
        if (std::abs(p.delay - line.at(p.t)) > tolerance) continue;
        n += 1, st += p.t, sd += p.delay, stt += p.t * p.t, std_ += p.t * p.delay;
        tMin = std::min(tMin, p.t), tMax = std::max(tMax, p.t);
    }
    if (n >= 3 && tMax - tMin >= minSpan) {
        const double det = n * stt - st * st;
        const double drift = (n * std_ - st * sd) / det;
        if (std::abs(drift) <= kMaxDrift) line.delay = (sd - drift * st) / n, line.drift = drift;
    } else if (n >= 1) {
        line.delay = sd / n - line.drift * st / n;
    }
    line.agreeing = static_cast<int>(n);
    return line;
}

// Mean square of each kEnergyBlock-sample block.
std::vector<float> blockEnergies(SampleSource& x) {
    std::vector<float> e(static_cast<size_t>((x.size() + kEnergyBlock - 1) / kEnergyBlock), 0.0f);
    std::vector<float> buffer(static_cast<size_t>(kEnergyBlock) * 64);
    size_t b = 0;
    forEachBlock(x, buffer, [&](std::span<const float> block) {
        for (size_t begin = 0; begin < block.size(); begin += kEnergyBlock, ++b) {
            const size_t end = std::min(block.size(), begin + kEnergyBlock);
            double sum = 0;
            for (size_t i = begin; i < end; ++i) sum += static_cast<double>(block[i]) * block[i];
            e[b] = static_cast<float>(sum / kEnergyBlock);
        }
    });
    return e;
}

// Mean square over [begin, begin + count), from block energies (blocks partly inside count whole).
double rangeEnergy(const std::vector<float>& blocks, double begin, double count) {
    const auto first = static_cast<int64_t>(std::floor(begin / kEnergyBlock));
    const auto last = static_cast<int64_t>(std::floor((begin + count) / kEnergyBlock));
    double sum = 0;
    for (int64_t b = std::max<int64_t>(first, 0); b <= last && b < static_cast<int64_t>(blocks.size()); ++b)
        sum += blocks[static_cast<size_t>(b)];
    return sum * kEnergyBlock / count;
}

struct Round {
    int64_t window;    // microphone samples per window
    int64_t minDelay;  // searched delays, relative to the line the reference is warped by
    int64_t maxDelay;
    size_t maxWindows;
};

size_t nextPow2(size_t n) {
    size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

struct Measured {
    std::vector<Point> points;  // one per window with a clear peak
    size_t windows = 0;         // windows correlated
};

// A line is believed when two windows agree on it, or when the recording had room for only one window.
bool trustworthy(const Line& line, const Measured& m) {
    return line.agreeing >= 2 || (m.windows == 1 && m.points.size() == 1);
}

// Delays of mic against the reference warped by `line`.
std::optional<Measured> measure(SampleSource& mic, SampleSource& ref, const std::vector<float>& micBlocks,
                                const std::vector<float>& refBlocks, const Line& line, const Round& round) {
    const int64_t span = round.maxDelay - round.minDelay;
    const int64_t refLength = round.window + span;
    const size_t n = nextPow2(static_cast<size_t>(refLength));
    auto inputs = RealFft::create(n, 2, RealFft::Placement::separate, RealFft::Direction::forward);
    auto output = RealFft::create(n, 1, RealFft::Placement::separate, RealFft::Direction::inverse);
    if (!inputs || !output) return std::nullopt;

    const int64_t micLength = mic.size();
    std::vector<int64_t> starts;
    for (int64_t s = 0; s + round.window <= micLength; s += round.window / 2) {
        const double refStart = static_cast<double>(s - round.maxDelay) - line.at(static_cast<double>(s));
        if (rangeEnergy(micBlocks, static_cast<double>(s), static_cast<double>(round.window)) <
            kActiveMeanSquare)
            continue;
        if (rangeEnergy(refBlocks, refStart, static_cast<double>(refLength)) < kActiveMeanSquare) continue;
        starts.push_back(s);
    }
    if (starts.size() > round.maxWindows) {
        std::vector<int64_t> even;
        for (size_t i = 0; i < round.maxWindows; ++i)
            even.push_back(starts[i * (starts.size() - 1) / (round.maxWindows - 1)]);
        starts = std::move(even);
    }

    Measured measured;
    measured.windows = starts.size();
    std::vector<Point>& points = measured.points;
    const size_t bins = inputs->bins();
    std::vector<float> magnitude(bins);
    std::vector<float> scratch;
    for (int64_t s : starts) {
        float* micWindow = inputs->time();
        float* refWindow = inputs->time() + inputs->timeStride();
        mic.read(s, std::span<float>(micWindow, static_cast<size_t>(round.window)));
        std::fill(micWindow + round.window, micWindow + n, 0.0f);
        // refWindow[i] is the warped reference at microphone time s - maxDelay + i.
        const double u0 = static_cast<double>(s - round.maxDelay);
        std::fill(refWindow, refWindow + n, 0.0f);
        readFractional(ref, u0 - line.at(u0), 1.0 - line.drift, refWindow, static_cast<size_t>(refLength),
                       scratch);
        inputs->forward();

        const std::complex<float>* m = inputs->spectrum();
        const std::complex<float>* r = inputs->spectrum() + bins;
        std::complex<float>* c = output->spectrum();
        double meanMagnitude = 0;
        for (size_t k = 0; k < bins; ++k) {
            c[k] = std::conj(m[k]) * r[k];
            magnitude[k] = std::sqrt(c[k].real() * c[k].real() + c[k].imag() * c[k].imag());
            meanMagnitude += magnitude[k];
        }
        const auto guard =
            static_cast<float>(kWhiteningGuard * meanMagnitude / static_cast<double>(bins) + 1e-30);
        for (size_t k = 0; k < bins; ++k) c[k] *= 1.0f / (magnitude[k] + guard);
        output->inverse();

        // g[j] = sum_n micWindow[n] refWindow[n + j]; the echo at delay D peaks at j = maxDelay - D.
        const float* g = output->time();
        size_t best = 0;
        double sumSquares = 0;
        for (size_t j = 0; j <= static_cast<size_t>(span); ++j) {
            sumSquares += static_cast<double>(g[j]) * g[j];
            if (std::abs(g[j]) > std::abs(g[best])) best = j;
        }
        const double rms = std::sqrt(sumSquares / static_cast<double>(span + 1));
        // A peak on the edge of the searched range is the range cut through a slope, not an echo.
        if (std::abs(g[best]) < kClearPeak * rms || best == 0 || best == static_cast<size_t>(span)) continue;
        double offset = 0;
        if (best > 0 && best < static_cast<size_t>(span)) {
            const double a = std::abs(g[best - 1]), b = std::abs(g[best]), cc = std::abs(g[best + 1]);
            const double denom = a - 2 * b + cc;
            if (denom < 0) offset = std::clamp(0.5 * (a - cc) / denom, -0.5, 0.5);
        }
        const double delay = static_cast<double>(round.maxDelay) - (static_cast<double>(best) + offset);
        points.push_back({static_cast<double>(s) + 0.5 * static_cast<double>(round.window), delay});
    }
    return measured;
}

int64_t windowFor(double seconds, double sampleRate, int64_t micLength) {
    auto w = static_cast<int64_t>(nextPow2(static_cast<size_t>(seconds * sampleRate)) / 2);
    while (w > micLength && w > kMinWindow) w /= 2;
    return w;
}

}  // namespace

namespace {

// readFractional over `window`, samples base .. base + window.size() - 1 of a track of `size` samples,
// holding every sample the positions reach (those outside the track as zeros). Whether a position takes the
// vector or the scalar sum depends on the track's bounds only, so any window gives the same values.
void interpolate(std::span<const float> window, int64_t base, int64_t size, double position, double step,
                 float* out, size_t count) {
    auto w = [&window, base](int64_t t) { return window[static_cast<size_t>(t - base)]; };
    if (step == 1.0 && position == std::floor(position)) {
        const auto start = static_cast<int64_t>(position);
        for (size_t i = 0; i < count; ++i) {
            const int64_t t = start + static_cast<int64_t>(i);
            out[i] = t >= 0 && t < size ? w(t) : 0.0f;
        }
        return;
    }
    const auto& table = kernelTable();
    for (size_t i = 0; i < count; ++i) {
        const double p = position + step * static_cast<double>(i);
        const double whole = std::floor(p);
        auto index = static_cast<int64_t>(whole);
        auto phase = static_cast<int>((p - whole) * kPhases + 0.5);
        if (phase == kPhases) phase = 0, ++index;
        if (phase == 0) {
            out[i] = index >= 0 && index < size ? w(index) : 0.0f;
            continue;
        }
        const float* taps = table[static_cast<size_t>(phase)].data();
        const int64_t first = index - (kHalfTaps - 1);
        float acc = 0.0f;
        if (first >= 0 && first + kTaps <= size) {
            acc = dot(taps, window.data() + (first - base));
        } else {
            for (int j = 0; j < kTaps; ++j) {
                const int64_t t = first + j;
                if (t >= 0 && t < size) acc += taps[j] * w(t);
            }
        }
        out[i] = acc;
    }
}

}  // namespace

void readFractional(std::span<const float> signal, double position, double step, float* out, size_t count) {
    interpolate(signal, 0, static_cast<int64_t>(signal.size()), position, step, out, count);
}

void readFractional(SampleSource& signal, double position, double step, float* out, size_t count,
                    std::vector<float>& scratch) {
    if (count == 0) return;
    const double last = position + step * static_cast<double>(count - 1);
    // The taps reach kHalfTaps - 1 samples before a position's whole sample and kHalfTaps after the next one.
    const auto base = static_cast<int64_t>(std::floor(std::min(position, last))) - kHalfTaps;
    const auto end = static_cast<int64_t>(std::floor(std::max(position, last))) + kHalfTaps + 2;
    scratch.resize(static_cast<size_t>(end - base));
    signal.read(base, scratch);
    interpolate(scratch, base, signal.size(), position, step, out, count);
}

std::optional<EchoAlignment> estimateEchoAlignment(std::span<const float> mic,
                                                   std::span<const float> reference, double sampleRate) {
    SpanSource micSource(mic), referenceSource(reference);
    return estimateEchoAlignment(micSource, referenceSource, sampleRate);
}

std::optional<EchoAlignment> estimateEchoAlignment(SampleSource& mic, SampleSource& reference,
                                                   double sampleRate) {
    const int64_t micLength = mic.size();
    if (sampleRate <= 0 || micLength < kMinWindow || reference.size() < kMinWindow) return std::nullopt;
    const std::vector<float> micBlocks = blockEnergies(mic);
    const std::vector<float> refBlocks = blockEnergies(reference);

    const int64_t first = windowFor(kFirstWindowSeconds, sampleRate, micLength);
    const Round coarse{first, static_cast<int64_t>(kMinDelaySeconds * sampleRate),
                       static_cast<int64_t>(kMaxDelaySeconds * sampleRate), kFirstRoundWindows};
    const auto coarsePoints = measure(mic, reference, micBlocks, refBlocks, Line{}, coarse);
    if (!coarsePoints || coarsePoints->points.empty()) return std::nullopt;
    const Line line = fitLine(coarsePoints->points, static_cast<double>(first), 8.0);
    if (!trustworthy(line, *coarsePoints)) return std::nullopt;

    const int64_t second =
        std::min<int64_t>(2 * first, windowFor(2 * kFirstWindowSeconds, sampleRate, micLength));
    const Round fine{second, -kRefineRadius, kRefineRadius, kSecondRoundWindows};
    const auto finePoints = measure(mic, reference, micBlocks, refBlocks, line, fine);
    const Line residual = finePoints && !finePoints->points.empty()
                              ? fitLine(finePoints->points, static_cast<double>(second), 2.0)
                              : Line{};
    if (!finePoints || !trustworthy(residual, *finePoints))
        return EchoAlignment{line.delay, line.drift, line.agreeing};
    // The residual delays are measured against the warped reference; to first order they add to the line.
    return EchoAlignment{line.delay + residual.delay, line.drift + residual.drift, residual.agreeing};
}

}  // namespace lumra
