// The echo delay as it moves, from GCC-PHAT over windows (see echo_delay_track.h). Transforms follow
// audio/fft.h (unscaled, bins 0..N/2).
#include "audio/echo_delay_track.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "audio/fft.h"
#include "audio/sample_utils.h"

namespace lumra {

namespace {

constexpr int64_t kEnergyBlock = 1024;
constexpr double kActiveMeanSquare = 1e-7;  // window energy (per sample) below which a side is silent
constexpr double kFadeSeconds = 0.01;       // window edges faded over this long
constexpr float kWhiteningGuard = 0.05f;    // of the mean cross-spectrum magnitude: bins with almost no
                                            // shared energy are not raised to full weight
constexpr float kClearPeak = 6.0f;          // peak |r| over the RMS of r

// Levels: windows over the whole possible range of delays.
constexpr double kCoarseSeconds = 0.7;
constexpr double kMinDelaySeconds = -0.1;  // the far end may be heard slightly early when streams start apart
constexpr double kMaxDelaySeconds = 1.0;
constexpr size_t kCoarseWindows = 48;
constexpr double kSameLevelSeconds = 0.002;  // two windows this close agree on a level

// Points: short windows near a known level.
constexpr double kFineSeconds =
    0.5;  // less the searched lags, in a transform of a power of two: 0.34 s at 48 kHz
constexpr double kFineHopSeconds = 1.0;
constexpr double kFineRadiusSeconds = 0.002;
constexpr double kFollowSeconds = 3.0;  // a point this recent gives the next window its centre
constexpr size_t kOtherLevelsTried = 3;
constexpr double kStrongShare = 0.6;  // of the usual peak strength: the window has found the delay
constexpr double kWeakShare = 0.35;   // below this share a peak may be a later reflection
constexpr int kLostWindows = 2;
constexpr int kLostSearchEvery = 4;  // windows between wide searches while the delay stays lost
// After a wide search that found a delay already known, weak peaks at a known delay have another cause (the
// near end talking over the far end): they start no wide search for this long (windows without any peak do).
constexpr double kKnownSearchRestSeconds = 20.0;
constexpr double kStrengthSmoothing = 0.3;

// Pieces: the delay creeps at most this fast, and anything faster is a jump (or a wrong point).
constexpr double kCreepPerSample = 1e-3;
constexpr double kCreepSlackSamples = 24;
constexpr double kSwitchStretchSeconds = 0.05;
constexpr double kSwitchRefineSeconds = 0.075;
constexpr double kAsGoodCorrelation = 0.05;  // summed over 50 ms stretches
constexpr double kAsGoodShare = 1e-3;        // of the error the boundary moves, summed over samples

// Smoothing within a piece, and how far its ends are carried on at their slope.
constexpr double kSmoothSeconds = 3.0;
constexpr double kReachSeconds = 5.0;
constexpr double kOutlierSamples = 4.0;
constexpr size_t kNeighbours = 3;
constexpr double kOneSidedSlack = 3.0;
constexpr double kNeighbourSeconds = 10.0;

constexpr size_t kReadChunk = 1 << 16;

size_t nextPow2(size_t n) {
    size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Mean square of each kEnergyBlock-sample block, read in chunks.
std::vector<float> blockEnergies(SampleSource& source) {
    const int64_t length = source.size();
    std::vector<float> e(static_cast<size_t>((length + kEnergyBlock - 1) / kEnergyBlock), 0.0f);
    std::vector<float> chunk(kReadChunk);
    for (int64_t start = 0; start < length; start += static_cast<int64_t>(kReadChunk)) {
        source.read(start, std::span<float>(chunk.data(), kReadChunk));
        for (size_t j = 0; j < kReadChunk; j += kEnergyBlock) {
            const size_t b = static_cast<size_t>(start / kEnergyBlock) + j / kEnergyBlock;
            if (b >= e.size()) break;
            float sum = 0.0f;
            for (size_t i = j; i < j + kEnergyBlock; ++i) sum += chunk[i] * chunk[i];
            e[b] = sum / static_cast<float>(kEnergyBlock);
        }
    }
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

struct Point {
    double t;      // microphone sample at the window's centre
    double delay;  // samples
};

// GCC-PHAT of one microphone window against the reference around a centre delay.
class WindowCorrelator {
  public:
    static std::optional<WindowCorrelator> create(int64_t window, int64_t radius, double sampleRate) {
        const size_t n = nextPow2(static_cast<size_t>(window + 2 * radius + 1));
        auto inputs = RealFft::create(n, 2, RealFft::Placement::separate, RealFft::Direction::forward);
        auto output = RealFft::create(n, 1, RealFft::Placement::separate, RealFft::Direction::inverse);
        if (!inputs || !output) return std::nullopt;
        return WindowCorrelator(window, radius, static_cast<size_t>(kFadeSeconds * sampleRate),
                                std::move(*inputs), std::move(*output));
    }

    struct Peak {
        double delay;     // samples, with sub-sample precision
        double strength;  // peak |r| over the RMS of r
    };

    // The delay of mic[s, s + window) within center +/- radius; none without a clear peak inside the range.
    std::optional<Peak> delayAt(SampleSource& mic, SampleSource& reference, int64_t s, int64_t center) {
        const size_t n = inputs_.length();
        float* micWindow = inputs_.time();
        float* refWindow = inputs_.time() + inputs_.timeStride();
        std::fill(micWindow, micWindow + n, 0.0f);
        std::fill(refWindow, refWindow + n, 0.0f);
        const auto w = static_cast<size_t>(window_), span = static_cast<size_t>(window_ + 2 * radius_);
        mic.read(s, std::span<float>(micWindow, w));
        // refWindow[i] is the reference at s - center - radius + i.
        reference.read(s - center - radius_, std::span<float>(refWindow, span));
        fadeEdges({micWindow, w}, fade_);
        fadeEdges({refWindow, span}, fade_);
        inputs_.forward();

        // The cross-spectrum conj(M) R, whitened; spectra as interleaved floats so the loops vectorise.
        const size_t bins = inputs_.bins();
        const float* __restrict m = reinterpret_cast<const float*>(inputs_.spectrum());
        const float* __restrict r = m + 2 * bins;
        float* __restrict c = reinterpret_cast<float*>(output_.spectrum());
        magnitude_.resize(bins);
        float* __restrict mag = magnitude_.data();
        float meanMagnitude = 0;
        for (size_t k = 0; k < bins; ++k) {
            const float re = m[2 * k] * r[2 * k] + m[2 * k + 1] * r[2 * k + 1];
            const float im = m[2 * k] * r[2 * k + 1] - m[2 * k + 1] * r[2 * k];
            c[2 * k] = re, c[2 * k + 1] = im;
            mag[k] = std::sqrt(re * re + im * im);
            meanMagnitude += mag[k];
        }
        const float guard = kWhiteningGuard * meanMagnitude / static_cast<float>(bins) + 1e-30f;
        for (size_t k = 0; k < bins; ++k) {
            const float w = 1.0f / (mag[k] + guard);
            c[2 * k] *= w, c[2 * k + 1] *= w;
        }
        output_.inverse();

        // g[j] = sum_i micWindow[i] refWindow[i + j]; the echo at delay D peaks at j = center + radius - D.
        const float* g = output_.time();
        float all = 0;
        for (size_t j = 0; j < n; ++j) all += g[j] * g[j];
        const auto range = static_cast<size_t>(2 * radius_);
        size_t best = 0;
        for (size_t j = 0; j <= range; ++j)
            if (std::abs(g[j]) > std::abs(g[best])) best = j;
        const double rms = std::sqrt(static_cast<double>(all) / static_cast<double>(n));
        // A peak on the edge of the searched range is the range cut through a slope, not an echo.
        if (std::abs(g[best]) < kClearPeak * rms || best == 0 || best == range) return std::nullopt;
        const double a = std::abs(g[best - 1]), b = std::abs(g[best]), cc = std::abs(g[best + 1]);
        const double denom = a - 2 * b + cc;
        const double offset = denom < 0 ? std::clamp(0.5 * (a - cc) / denom, -0.5, 0.5) : 0.0;
        return Peak{static_cast<double>(center + radius_) - (static_cast<double>(best) + offset),
                    std::abs(g[best]) / rms};
    }

    int64_t window() const { return window_; }

  private:
    WindowCorrelator(int64_t window, int64_t radius, size_t fade, RealFft inputs, RealFft output)
        : window_(window),
          radius_(radius),
          fade_(fade),
          inputs_(std::move(inputs)),
          output_(std::move(output)) {}

    int64_t window_;
    int64_t radius_;
    size_t fade_;
    RealFft inputs_;
    RealFft output_;
    std::vector<float> magnitude_;  // of the cross-spectrum, per bin
};

int64_t windowFor(double seconds, double sampleRate) {
    return static_cast<int64_t>(nextPow2(static_cast<size_t>(seconds * sampleRate)) / 2);
}

int64_t fineRadius(double rate) {
    return std::max<int64_t>(8, static_cast<int64_t>(kFineRadiusSeconds * rate));
}

// The window and the searched lags fill a transform of a power of two exactly.
int64_t fineWindow(double rate) {
    return windowFor(kFineSeconds, rate) - 2 * fineRadius(rate) - 1;
}

struct Context {
    SampleSource& mic;
    SampleSource& reference;
    double rate;
    std::vector<float> micBlocks, refBlocks;

    bool active(int64_t s, int64_t window, double minDelay, double maxDelay) const {
        if (rangeEnergy(micBlocks, static_cast<double>(s), static_cast<double>(window)) < kActiveMeanSquare)
            return false;
        const double refStart = static_cast<double>(s) - maxDelay;
        return rangeEnergy(refBlocks, refStart, static_cast<double>(window) + maxDelay - minDelay) >=
               kActiveMeanSquare;
    }
};

// Levels of the delay: windows over the whole range whose delay another window confirms (or the only window
// a short recording has room for).
std::vector<Point> levels(const Context& x) {
    const double minDelay = kMinDelaySeconds * x.rate, maxDelay = kMaxDelaySeconds * x.rate;
    int64_t window = windowFor(kCoarseSeconds, x.rate);
    while (window > x.mic.size() && window > kEnergyBlock) window /= 2;
    const auto radius = static_cast<int64_t>((maxDelay - minDelay) / 2);
    const auto center = static_cast<int64_t>((maxDelay + minDelay) / 2);
    std::vector<int64_t> starts;
    for (int64_t s = 0; s + window <= x.mic.size(); s += window / 2)
        if (x.active(s, window, minDelay, maxDelay)) starts.push_back(s);
    if (starts.size() > kCoarseWindows) {
        std::vector<int64_t> even;
        for (size_t i = 0; i < kCoarseWindows; ++i)
            even.push_back(starts[i * (starts.size() - 1) / (kCoarseWindows - 1)]);
        starts = std::move(even);
    }
    auto correlator = WindowCorrelator::create(window, radius, x.rate);
    if (!correlator) return {};
    std::vector<Point> found;
    for (int64_t s : starts)
        if (auto peak = correlator->delayAt(x.mic, x.reference, s, center))
            found.push_back({static_cast<double>(s + window / 2), peak->delay});
    if (starts.size() == 1) return found;
    std::vector<Point> confirmed;
    const double same = kSameLevelSeconds * x.rate;
    for (size_t i = 0; i < found.size(); ++i) {
        for (size_t j = 0; j < found.size(); ++j) {
            if (i != j && std::abs(found[i].delay - found[j].delay) <= same) {
                confirmed.push_back(found[i]);
                break;
            }
        }
    }
    return confirmed;
}

double creepAllowed(double dt) {
    return kCreepSlackSamples + kCreepPerSample * std::abs(dt);
}

// The search over the whole range of delays, for the levels and for windows that lose the delay.
struct WideSearch {
    WindowCorrelator correlator;
    int64_t center;

    static std::optional<WideSearch> create(const Context& x) {
        const double minDelay = kMinDelaySeconds * x.rate, maxDelay = kMaxDelaySeconds * x.rate;
        int64_t window = windowFor(kCoarseSeconds, x.rate);
        while (window > x.mic.size() && window > kEnergyBlock) window /= 2;
        auto c = WindowCorrelator::create(window, static_cast<int64_t>((maxDelay - minDelay) / 2), x.rate);
        if (!c) return std::nullopt;
        return WideSearch{std::move(*c), static_cast<int64_t>((maxDelay + minDelay) / 2)};
    }
};

// Short windows, one a second where both sides are active. Each is correlated near the delay of the point
// before it, then near the nearest level and the other levels, until one gives a peak as strong as the
// points before it usually have: near the old delay after a jump, a room's later reflections still give a
// clear but weaker peak. A window that finds only weak peaks, or none, several times in a row searches the
// whole range, and what it finds is a new level.
std::vector<Point> points(const Context& x, const std::vector<Point>& coarse) {
    const auto radius = fineRadius(x.rate);
    const int64_t window = fineWindow(x.rate);
    auto correlator = WindowCorrelator::create(window, radius, x.rate);
    auto wide = WideSearch::create(x);
    if (!correlator || !wide || x.mic.size() < window) return {};
    std::vector<double> levels;
    // Whether d is a new level.
    auto addLevel = [&](double d) {
        const bool known = std::any_of(levels.begin(), levels.end(), [&](double l) {
            return std::abs(l - d) <= kSameLevelSeconds * x.rate;
        });
        if (!known) levels.push_back(d);
        return !known;
    };
    for (const Point& p : coarse) addLevel(p.delay);
    const auto hop = static_cast<int64_t>(kFineHopSeconds * x.rate);
    const double minDelay = kMinDelaySeconds * x.rate, maxDelay = kMaxDelaySeconds * x.rate;
    std::vector<Point> out;
    std::vector<int64_t> starts;
    for (int64_t s = 0; s + window <= x.mic.size(); s += hop) starts.push_back(s);
    // The last window ends with the recording, so the track reaches its end.
    if (starts.back() + window < x.mic.size()) starts.push_back(x.mic.size() - window);
    double usual = 0;  // strength of the points so far (smoothed)
    int lost = 0;      // windows in a row without a strong enough peak
    int64_t restUntil = 0;
    for (int64_t s : starts) {
        if (!x.active(s, window, minDelay, maxDelay)) continue;
        const double t = static_cast<double>(s + window / 2);
        std::vector<double> centres;
        if (!out.empty() && t - out.back().t <= kFollowSeconds * x.rate) centres.push_back(out.back().delay);
        const Point* nearest = nullptr;
        for (const Point& p : coarse)
            if (!nearest || std::abs(p.t - t) < std::abs(nearest->t - t)) nearest = &p;
        if (nearest) centres.push_back(nearest->delay);
        centres.insert(centres.end(), levels.begin(), levels.end());
        std::optional<WindowCorrelator::Peak> best;
        std::vector<double> tried;
        for (double c : centres) {
            if (tried.size() > 1 + kOtherLevelsTried) break;
            if (std::any_of(tried.begin(), tried.end(),
                            [&](double d) { return std::abs(d - c) < radius / 2; }))
                continue;
            tried.push_back(c);
            const auto peak = correlator->delayAt(x.mic, x.reference, s, std::llround(c));
            if (peak && (!best || peak->strength > best->strength)) best = peak;
            if (best && usual > 0 && best->strength >= kStrongShare * usual) break;
        }
        const bool weak = !best || (usual > 0 && best->strength < kWeakShare * usual);
        lost = weak ? lost + 1 : 0;
        if (weak && lost >= kLostWindows && (lost - kLostWindows) % kLostSearchEvery == 0 &&
            (!best || s >= restUntil)) {
            const int64_t at =
                std::clamp<int64_t>(s + window / 2 - wide->correlator.window() / 2, 0,
                                    std::max<int64_t>(0, x.mic.size() - wide->correlator.window()));
            if (auto found = wide->correlator.delayAt(x.mic, x.reference, at, wide->center)) {
                if (!addLevel(found->delay))
                    restUntil = s + static_cast<int64_t>(kKnownSearchRestSeconds * x.rate);
                if (auto peak = correlator->delayAt(x.mic, x.reference, s, std::llround(found->delay)))
                    if (!best || peak->strength > best->strength) best = peak, lost = 0;
            }
        }
        if (!best) continue;
        out.push_back({t, best->delay});
        usual = usual > 0 ? (1 - kStrengthSmoothing) * usual + kStrengthSmoothing * best->strength
                          : best->strength;
        // A new delay needs a second window to be believed (see group()): half a hop later, before the path
        // moves again.
        const size_t n = out.size();
        const int64_t next = s + hop / 2;
        if (n >= 2 &&
            std::abs(out[n - 1].delay - out[n - 2].delay) > creepAllowed(out[n - 1].t - out[n - 2].t) &&
            next + window <= x.mic.size() && x.active(next, window, minDelay, maxDelay)) {
            if (auto again = correlator->delayAt(x.mic, x.reference, next, std::llround(best->delay)))
                out.push_back({static_cast<double>(next + window / 2), again->delay});
        }
    }
    return out;
}

// Consecutive points that agree form a piece; a point that agrees with neither the piece before it nor the
// point after it is dropped.
std::vector<std::vector<Point>> group(const std::vector<Point>& pts) {
    std::vector<std::vector<Point>> pieces;
    for (size_t i = 0; i < pts.size(); ++i) {
        const Point& p = pts[i];
        if (!pieces.empty()) {
            const Point& last = pieces.back().back();
            if (std::abs(p.delay - last.delay) <= creepAllowed(p.t - last.t)) {
                pieces.back().push_back(p);
                continue;
            }
        }
        const bool confirmed =
            i + 1 < pts.size() && std::abs(pts[i + 1].delay - p.delay) <= creepAllowed(pts[i + 1].t - p.t);
        if (pieces.empty() || confirmed) pieces.push_back({p});
    }
    // A first piece of one point that the next piece does not confirm was a wrong point.
    if (pieces.size() > 1 && pieces.front().size() == 1) pieces.erase(pieces.begin());
    return pieces;
}

// Normalised correlation of mic against the reference at a whole delay over [begin, begin + count).
double correlationAt(SampleSource& mic, SampleSource& reference, int64_t begin, size_t count, int64_t delay,
                     std::vector<float>& a, std::vector<float>& b) {
    a.resize(count);
    b.resize(count);
    mic.read(begin, std::span<float>(a.data(), count));
    reference.read(begin - delay, std::span<float>(b.data(), count));
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < count; ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Where, between the last point of one piece and the first of the next, the delay moved from one to the
// other: the boundary between 50 ms stretches that best agrees with the old delay before it and the new one
// after it.
double switchTime(const Context& x, const Point& before, const Point& after, int64_t window) {
    const double from = before.t - static_cast<double>(window) / 2,
                 to = after.t + static_cast<double>(window) / 2;
    const auto stretch = static_cast<size_t>(kSwitchStretchSeconds * x.rate);
    const auto first = static_cast<int64_t>(std::max(0.0, from));
    std::vector<double> gain;  // per stretch: how much better the new delay explains it than the old
    std::vector<float> a, b;
    for (int64_t s = first; static_cast<double>(s) + static_cast<double>(stretch) <= to;
         s += static_cast<int64_t>(stretch)) {
        const double oldFit = correlationAt(x.mic, x.reference, s, stretch, std::llround(before.delay), a, b);
        const double newFit = correlationAt(x.mic, x.reference, s, stretch, std::llround(after.delay), a, b);
        gain.push_back(newFit - oldFit);
    }
    // Boundary k: stretches before it keep the old delay, from it on the new one. Of the boundaries that do
    // about as well (the delay moved in a pause, where both explain silence) the last is taken: the old
    // delay keeps the room's echo of what was said before the pause.
    std::vector<double> score(gain.size() + 1);
    double sum = 0;
    for (double g : gain) sum += g;
    double best = -std::numeric_limits<double>::infinity();
    for (size_t k = 0; k <= gain.size(); ++k) {
        score[k] = sum;
        best = std::max(best, sum);
        if (k < gain.size()) sum -= gain[k];
    }
    size_t bestK = 0;
    for (size_t k = 0; k <= gain.size(); ++k)
        if (score[k] >= best - kAsGoodCorrelation) bestK = k;
    if (gain.empty()) return 0.5 * (before.t + after.t);
    const double rough = static_cast<double>(first) + static_cast<double>(bestK * stretch);

    // Then to the sample, near there: the boundary that leaves the least error when the microphone is taken
    // for the reference at the old delay before it and at the new one after it (both scaled by the echo's
    // level). Taking the old delay too long costs the old echo's continuation, however quiet the new one is.
    const auto reach = static_cast<int64_t>(kSwitchRefineSeconds * x.rate);
    const int64_t begin = std::max<int64_t>(0, static_cast<int64_t>(rough) - reach);
    const auto count = static_cast<size_t>(2 * reach);
    std::vector<float> m(count), oldRef(count), newRef(count);
    x.mic.read(begin, std::span<float>(m.data(), count));
    x.reference.read(begin - std::llround(before.delay), std::span<float>(oldRef.data(), count));
    x.reference.read(begin - std::llround(after.delay), std::span<float>(newRef.data(), count));
    double mm = 0, rr = 0;
    for (size_t i = 0; i < count; ++i) {
        mm += static_cast<double>(m[i]) * m[i];
        rr += 0.5 * (static_cast<double>(oldRef[i]) * oldRef[i] + static_cast<double>(newRef[i]) * newRef[i]);
    }
    const double g = rr > 0 ? std::sqrt(mm / rr) : 0.0;
    // running[i] = error with the new delay minus error with the old one, over the samples before boundary i.
    std::vector<double> running(count + 1, 0.0);
    double bestRunning = 0, moved = 0;
    for (size_t i = 0; i < count; ++i) {
        const double eOld = m[i] - g * oldRef[i], eNew = m[i] - g * newRef[i];
        running[i + 1] = running[i] + eNew * eNew - eOld * eOld;
        bestRunning = std::max(bestRunning, running[i + 1]);
        moved += std::abs(eNew * eNew - eOld * eOld);
    }
    size_t boundary = 0;
    for (size_t i = 0; i <= count; ++i)
        if (running[i] >= bestRunning - kAsGoodShare * moved) boundary = i;
    return static_cast<double>(begin) + static_cast<double>(boundary);
}

// A path that has just changed may still be settling (a loopback's rate control pulls its new latency in
// over the first second): the windows a hop apart leave the delay next to a switch to extrapolation. So each
// side of a switch gets a point from the window that ends at it (before) and the one that starts at it
// (after), where such a window holds the far end and shows the delay near its side's nearest point.
void edgePoints(const Context& x, WindowCorrelator& correlator, double at, std::vector<Point>& before,
                std::vector<Point>& after) {
    const int64_t window = correlator.window();
    const double minDelay = kMinDelaySeconds * x.rate, maxDelay = kMaxDelaySeconds * x.rate;
    auto pointFrom = [&](int64_t s, const Point& near) -> std::optional<Point> {
        const double t = static_cast<double>(s + window / 2);
        if (s < 0 || s + window > x.mic.size() || !x.active(s, window, minDelay, maxDelay))
            return std::nullopt;
        const auto peak = correlator.delayAt(x.mic, x.reference, s, std::llround(near.delay));
        if (!peak || std::abs(peak->delay - near.delay) > creepAllowed(std::abs(t - near.t)))
            return std::nullopt;
        return Point{t, peak->delay};
    };
    const auto s = static_cast<int64_t>(std::ceil(at));
    if (auto p = pointFrom(s, after.front()); p && p->t < after.front().t) after.insert(after.begin(), *p);
    if (auto p = pointFrom(s - window, before.back()); p && p->t > before.back().t) before.push_back(*p);
}

// Local linear regression (tricube weights over +/- kSmoothSeconds) of each point's neighbourhood.
std::vector<DelayKnot> smooth(const std::vector<Point>& pts, double rate) {
    const double reach = kSmoothSeconds * rate;
    std::vector<DelayKnot> knots;
    for (const Point& p : pts) {
        double sw = 0, st = 0, sd = 0, stt = 0, std_ = 0;
        for (const Point& q : pts) {
            const double u = std::abs(q.t - p.t) / reach;
            if (u >= 1) continue;
            const double w = std::pow(1 - u * u * u, 3);
            const double t = q.t - p.t;
            sw += w, st += w * t, sd += w * q.delay, stt += w * t * t, std_ += w * t * q.delay;
        }
        const double det = sw * stt - st * st;
        // With one point (or all at the same time) the line has no slope: its mean.
        if (det > 1e-9 * sw * sw) {
            const double slope = std::clamp((sw * std_ - st * sd) / det, -kCreepPerSample, kCreepPerSample);
            knots.push_back({p.t, (stt * sd - st * std_) / det, slope});
        } else {
            knots.push_back({p.t, sd / sw, 0.0});
        }
    }
    return knots;
}

// A point is dropped when the curve through its nearest neighbours (up to three on each side, within
// kNeighbourSeconds: a parabola with two or more on each side, else a line, allowed three times the miss)
// misses it by more than kOutlierSamples: a window where the near end talked over the echo can find a peak a
// few samples off, and one such point between far-apart others would bend the track for seconds.
std::vector<Point> withoutOutliers(const std::vector<Point>& pts, double rate) {
    std::vector<Point> kept;
    const double reach = kNeighbourSeconds * rate;
    for (size_t i = 0; i < pts.size(); ++i) {
        // Sums of t^k and t^k d over the neighbours, t in seconds from the point (well conditioned).
        double m[5] = {}, v[3] = {};
        int before = 0, after = 0;
        const size_t from = i >= kNeighbours ? i - kNeighbours : 0,
                     to = std::min(pts.size(), i + kNeighbours + 1);
        for (size_t j = from; j < to; ++j) {
            if (j == i || std::abs(pts[j].t - pts[i].t) > reach) continue;
            const double t = (pts[j].t - pts[i].t) / rate;
            (t < 0 ? before : after) += 1;
            double power = 1;
            for (int k = 0; k < 5; ++k) {
                m[k] += power;
                if (k < 3) v[k] += power * pts[j].delay;
                power *= t;
            }
        }
        if (m[0] < 2) {
            kept.push_back(pts[i]);
            continue;
        }
        double predicted, allowed = kOutlierSamples;
        if (before >= 2 && after >= 2) {
            // Normal equations of d = a + b t + c t^2; the prediction at t = 0 is a (Cramer's rule).
            const double det = m[0] * (m[2] * m[4] - m[3] * m[3]) - m[1] * (m[1] * m[4] - m[3] * m[2]) +
                               m[2] * (m[1] * m[3] - m[2] * m[2]);
            const double detA = v[0] * (m[2] * m[4] - m[3] * m[3]) - m[1] * (v[1] * m[4] - m[3] * v[2]) +
                                m[2] * (v[1] * m[3] - m[2] * v[2]);
            predicted = std::abs(det) > 1e-12 ? detA / det : v[0] / m[0];
        } else {
            // A line from one side misses a curving creep by more, and a wrong point there bends only the
            // end.
            const double det = m[0] * m[2] - m[1] * m[1];
            predicted = std::abs(det) > 1e-12 ? (m[2] * v[0] - m[1] * v[1]) / det : v[0] / m[0];
            allowed *= kOneSidedSlack;
        }
        if (std::abs(pts[i].delay - predicted) <= allowed) kept.push_back(pts[i]);
    }
    return kept.empty() ? pts : kept;
}

std::vector<DelayKnot> smoothRobust(const std::vector<Point>& pts, double rate) {
    return smooth(withoutOutliers(pts, rate), rate);
}

}  // namespace

EchoDelayTrack::EchoDelayTrack(std::vector<DelayPiece> pieces, double reach)
    : pieces_(std::move(pieces)), reach_(reach) {}

size_t EchoDelayTrack::pieceAt(double t) const {
    size_t i = 0;
    while (i + 1 < pieces_.size() && pieces_[i + 1].begin <= t) ++i;
    return i;
}

std::optional<double> EchoDelayTrack::nextJump(double t) const {
    const size_t i = pieceAt(t);
    if (i + 1 < pieces_.size()) return pieces_[i + 1].begin;
    return std::nullopt;
}

double EchoDelayTrack::atIn(size_t piece, double t) const {
    const std::vector<DelayKnot>& k = pieces_[piece].knots;
    if (t <= k.front().t) return k.front().delay - k.front().slope * std::min(k.front().t - t, reach_);
    if (t >= k.back().t) return k.back().delay + k.back().slope * std::min(t - k.back().t, reach_);
    const auto hi =
        std::upper_bound(k.begin(), k.end(), t, [](double v, const DelayKnot& n) { return v < n.t; });
    const DelayKnot& b = *hi;
    const DelayKnot& a = *(hi - 1);
    return a.delay + (b.delay - a.delay) * (t - a.t) / (b.t - a.t);
}

double EchoDelayTrack::slopeIn(size_t piece, double t) const {
    const std::vector<DelayKnot>& k = pieces_[piece].knots;
    if (t <= k.front().t) return k.front().t - t < reach_ ? k.front().slope : 0.0;
    if (t >= k.back().t) return t - k.back().t < reach_ ? k.back().slope : 0.0;
    const auto hi =
        std::upper_bound(k.begin(), k.end(), t, [](double v, const DelayKnot& n) { return v < n.t; });
    const DelayKnot& b = *hi;
    const DelayKnot& a = *(hi - 1);
    return (b.delay - a.delay) / (b.t - a.t);
}

size_t EchoDelayTrack::knots() const {
    size_t n = 0;
    for (const DelayPiece& p : pieces_) n += p.knots.size();
    return n;
}

double EchoDelayTrack::medianDelay() const {
    std::vector<double> d;
    for (const DelayPiece& p : pieces_)
        for (const DelayKnot& k : p.knots) d.push_back(k.delay);
    std::nth_element(d.begin(), d.begin() + static_cast<long>(d.size() / 2), d.end());
    return d[d.size() / 2];
}

double EchoDelayTrack::firstDelay() const {
    return pieces_.front().knots.front().delay;
}

double EchoDelayTrack::lastDelay() const {
    return pieces_.back().knots.back().delay;
}

std::optional<double> EchoDelayTrack::drift(double minSpan) const {
    double weighted = 0, total = 0;
    for (const DelayPiece& p : pieces_) {
        const double span = p.knots.back().t - p.knots.front().t;
        if (span < minSpan) continue;
        double n = 0, st = 0, sd = 0, stt = 0, std_ = 0;
        for (const DelayKnot& k : p.knots)
            n += 1, st += k.t, sd += k.delay, stt += k.t * k.t, std_ += k.t * k.delay;
        const double det = n * stt - st * st;
        if (det <= 0) continue;
        weighted += span * (n * std_ - st * sd) / det;
        total += span;
    }
    if (total <= 0) return std::nullopt;
    return weighted / total;
}

std::optional<EchoDelayTrack> estimateEchoDelayTrack(SampleSource& mic, SampleSource& reference,
                                                     double sampleRate) {
    if (!(sampleRate > 0) || mic.size() < 4 * kEnergyBlock || reference.size() < 4 * kEnergyBlock)
        return std::nullopt;
    const Context x{mic, reference, sampleRate, blockEnergies(mic), blockEnergies(reference)};
    const std::vector<Point> coarse = levels(x);
    if (coarse.empty()) return std::nullopt;
    std::vector<Point> fine = points(x, coarse);
    if (fine.empty()) fine = coarse;
    std::vector<std::vector<Point>> groups = group(fine);
    const int64_t window = fineWindow(sampleRate);
    auto correlator = WindowCorrelator::create(window, fineRadius(sampleRate), sampleRate);
    std::vector<double> begins(groups.size(), -std::numeric_limits<double>::infinity());
    for (size_t i = 1; i < groups.size(); ++i) {
        begins[i] = switchTime(x, groups[i - 1].back(), groups[i].front(), window);
        if (correlator) edgePoints(x, *correlator, begins[i], groups[i - 1], groups[i]);
    }
    std::vector<DelayPiece> pieces;
    for (size_t i = 0; i < groups.size(); ++i)
        pieces.push_back({begins[i], smoothRobust(groups[i], sampleRate)});
    return EchoDelayTrack(std::move(pieces), kReachSeconds * sampleRate);
}

}  // namespace lumra
