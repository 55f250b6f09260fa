/*
 * Measures echo in test recordings. classify sorts 10 ms blocks of the microphone timeline into
 * far-only, near-only and double-talk blocks from the activity of the system track and the placed
 * near-end signal. classEnergies and measureEcho then compare raw and cleaned tracks over those
 * blocks, so both need the BlockClasses built for the same recording and rate. echoDelayRange
 * estimates echo delays by calling locate, a GCC-PHAT correlation, on windows one second apart,
 * and keeps the delays that several windows agree on.
 */
#include "testsupport/echo_measure.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "audio/fft.h"
#include "audio/sample_utils.h"

namespace lumra::material {

namespace {

constexpr double kActiveBelowLoudest = 1e-5;  // a block 50 dB under the track's loudest still counts as sound
// Each edge is faded over 480 samples, counted at 48 kHz whatever the signal's rate.
constexpr double kFadeSeconds = 0.01;
constexpr double kWhiteningGuard = 1e-3;  // of the mean cross-spectrum magnitude
constexpr double kClearPeak = 6.0;        // peak over the correlation's RMS
// Each delay estimate correlates 2 s of microphone against the system track.
constexpr double kRangeWindowSeconds = 2.0;
// Delays within 2 ms of each other count as agreeing.
constexpr double kSameDelaySeconds = 0.002;
constexpr double kLeadSeconds =
    0.1;  // the microphone may hear the far end that much before the system track has it

// Sums squared samples per block. A short last block sums what exists, and blocks past the end of
// x stay 0, so a track shorter than the microphone reads as silent there.
std::vector<double> blockEnergies(std::span<const float> x, size_t block, size_t blocks) {
    std::vector<double> e(blocks, 0.0);
    for (size_t b = 0; b < blocks; ++b) {
        const size_t begin = b * block, end = std::min(x.size(), begin + block);
        for (size_t i = begin; i < end; ++i) e[b] += static_cast<double>(x[i]) * x[i];
    }
    return e;
}

// Activity is relative: a block is on when its energy exceeds 1e-5 of the loudest block. An empty
// or all-silent track has loudest 0, so every block is off.
std::vector<uint8_t> activeBlocks(std::span<const float> x, size_t block, size_t blocks) {
    const std::vector<double> e = blockEnergies(x, block, blocks);
    const double loudest = e.empty() ? 0.0 : *std::max_element(e.begin(), e.end());
    std::vector<uint8_t> on(blocks, 0);
    for (size_t b = 0; b < blocks; ++b) on[b] = loudest > 0 && e[b] > loudest * kActiveBelowLoudest;
    return on;
}

// Whether any flag in [first, last] is set, from prefix counts.
bool anyIn(const std::vector<int64_t>& prefix, int64_t first, int64_t last) {
    // Clamps the range to the flags that exist, then compares the prefix counts at its ends. A
    // range wholly outside gives first > last and false. For example, flags 0,1,0 give prefix
    // 0,0,1,1; the range [2,5] clamps to [2,2], and prefix[3] - prefix[2] is 0.
    const auto n = static_cast<int64_t>(prefix.size()) - 1;
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, n - 1);
    return first <= last && prefix[static_cast<size_t>(last + 1)] > prefix[static_cast<size_t>(first)];
}

std::vector<int64_t> prefixOf(const std::vector<uint8_t>& flags) {
    // prefix[i] counts the set flags before index i; it is one longer than flags, so its last
    // entry is the total.
    std::vector<int64_t> prefix(flags.size() + 1, 0);
    for (size_t i = 0; i < flags.size(); ++i) prefix[i + 1] = prefix[i] + flags[i];
    return prefix;
}

// Returns the smallest power of two not below n; 0 and 1 both give 1.
size_t nextPow2(size_t n) {
    size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

}  // namespace

double BlockClasses::farOnlySeconds() const {
    // Counts the set blocks and multiplies by the 10 ms block length.
    return static_cast<double>(std::count(farOnly.begin(), farOnly.end(), 1)) * kBlockSeconds;
}

double BlockClasses::nearOnlySeconds() const {
    return static_cast<double>(std::count(nearOnly.begin(), nearOnly.end(), 1)) * kBlockSeconds;
}

BlockClasses classify(std::span<const float> system, std::span<const float> near, size_t micLength,
                      double rate, const EchoGeometry& g) {
    // Block length in samples is 480 at 48 kHz. Only whole blocks of the microphone length count;
    // a partial tail block is dropped.
    const auto block = static_cast<size_t>(std::lround(kBlockSeconds * rate));
    const size_t blocks = micLength / block;
    const std::vector<int64_t> far = prefixOf(activeBlocks(system, block, blocks));
    const std::vector<uint8_t> nearOn = activeBlocks(near, block, blocks);
    const std::vector<int64_t> nearPrefix = prefixOf(nearOn);
    auto blocksOf = [](double seconds) { return static_cast<int64_t>(std::ceil(seconds / kBlockSeconds)); };
    // These are block offsets back into the system track where echo can come from. With the
    // defaults, maxDelay + tail = 0.35 s gives reachFirst 35, and minDelay 0 gives reachLast -1,
    // raised to 0 below so block b itself counts. Far activity in blocks b-35 through b therefore
    // makes echo possible at b.
    const int64_t reachFirst = blocksOf(g.maxDelay + g.tail), reachLast = blocksOf(g.minDelay) - 1;
    // With the default margin of 0.25 s, each side gets 25 blocks. Blocks before `from` are left
    // unflagged in all three classes.
    const int64_t margin = blocksOf(g.margin), from = blocksOf(g.from);
    auto echoCanReach = [&](int64_t b) {
        return anyIn(far, b - reachFirst, b - std::max<int64_t>(reachLast, 0));
    };

    BlockClasses c;
    c.rate = rate;
    c.farOnly.assign(blocks, 0);
    c.nearOnly.assign(blocks, 0);
    c.doubleTalk.assign(blocks, 0);
    for (int64_t b = from; b < static_cast<int64_t>(blocks); ++b) {
        // Near-end activity anywhere within ±margin blocks rules out a far-only block.
        const bool nearClose = anyIn(nearPrefix, b - margin, b + margin);
        c.farOnly[static_cast<size_t>(b)] = echoCanReach(b) && !nearClose;
        bool echoClose = false;
        // A near-only block needs no possible echo across the whole ±margin neighbourhood, so
        // every offset is checked, stopping at the first hit.
        for (int64_t d = -margin; d <= margin && !echoClose; ++d) echoClose = echoCanReach(b + d);
        c.nearOnly[static_cast<size_t>(b)] = nearOn[static_cast<size_t>(b)] && !echoClose;
        // Double talk needs only this block to be active at the near end while echo can reach it;
        // no margin applies.
        c.doubleTalk[static_cast<size_t>(b)] = nearOn[static_cast<size_t>(b)] && echoCanReach(b);
    }
    return c;
}

ClassEnergies classEnergies(std::span<const float> x, const BlockClasses& c) {
    // The rounding matches classify, so c.rate must be the rate the classes were built with.
    const auto block = static_cast<size_t>(std::lround(kBlockSeconds * c.rate));
    ClassEnergies e;
    size_t farBlocks = 0, nearBlocks = 0;
    for (size_t b = 0; b < c.farOnly.size(); ++b) {
        // Only far-only and near-only blocks contribute. Samples past the end of x are skipped, so
        // a shorter track adds less energy in its last blocks.
        if (!c.farOnly[b] && !c.nearOnly[b]) continue;
        double sum = 0;
        for (size_t i = b * block; i < (b + 1) * block && i < x.size(); ++i)
            sum += static_cast<double>(x[i]) * x[i];
        if (c.farOnly[b]) e.farOnly += sum, ++farBlocks;
        if (c.nearOnly[b]) e.nearOnly += sum, ++nearBlocks;
    }
    // Totals become means per block; a class with no blocks keeps 0.
    if (farBlocks) e.farOnly /= static_cast<double>(farBlocks);
    if (nearBlocks) e.nearOnly /= static_cast<double>(nearBlocks);
    return e;
}

EchoFigures measureEcho(std::span<const float> raw, std::span<const float> cleaned,
                        std::span<const float> near, const BlockClasses& c) {
    // Raw and cleaned energies come from the same blocks, so their ratios compare like with like.
    const ClassEnergies r = classEnergies(raw, c), k = classEnergies(cleaned, c);
    EchoFigures f;
    const auto block = static_cast<size_t>(std::lround(kBlockSeconds * c.rate));
    double rawOnNear = 0, cleanOnNear = 0;
    // Over double-talk blocks, each track's dot product with the near signal measures how much of
    // the near end's waveform it holds. Samples beyond the shortest of the three tracks are left
    // out.
    for (size_t b = 0; b < c.doubleTalk.size(); ++b) {
        if (!c.doubleTalk[b]) continue;
        for (size_t i = b * block;
             i < (b + 1) * block && i < raw.size() && i < cleaned.size() && i < near.size(); ++i) {
            rawOnNear += static_cast<double>(raw[i]) * near[i];
            cleanOnNear += static_cast<double>(cleaned[i]) * near[i];
        }
    }
    // A ratio of projections is an amplitude ratio, hence 20 log10: a cleaned track keeping half
    // the raw projection gives about -6 dB. The figure stays empty unless the raw projection is
    // positive; a cleaned projection of zero or below gives minus infinity.
    if (rawOnNear > 0)
        f.nearInDoubleTalkDb = cleanOnNear > 0 ? 20.0 * std::log10(cleanOnNear / rawOnNear) : -INFINITY;
    // Energy ratios use 10 log10: raw far-only energy 100 times the cleaned energy gives a 20 dB
    // reduction, and a cleaned energy of 0 gives infinity.
    if (r.farOnly > 0) f.reductionDb = k.farOnly > 0 ? 10.0 * std::log10(r.farOnly / k.farOnly) : INFINITY;
    if (r.nearOnly > 0)
        f.nearChangeDb = k.nearOnly > 0 ? 10.0 * std::log10(k.nearOnly / r.nearOnly) : -INFINITY;
    return f;
}

std::optional<int64_t> locate(std::span<const float> signal, std::span<const float> pattern) {
    if (signal.empty() || pattern.empty()) return std::nullopt;
    // Padding to at least the sum of the lengths keeps the circular correlation from folding one
    // end onto the other; for example, lengths 3000 and 1000 give n = 4096.
    const size_t n = nextPow2(signal.size() + pattern.size());
    // The forward transform holds two buffers, used here as a and b one timeStride apart, with
    // their spectra one bins() apart; `back` does the single inverse.
    auto fft = RealFft::create(n, 2);
    auto back = RealFft::create(n, 1);
    if (!fft || !back) return std::nullopt;
    float* a = fft->time();
    float* b = a + fft->timeStride();
    // Everything past each input stays zero as padding.
    std::fill(a, a + n, 0.0f);
    std::fill(b, b + n, 0.0f);
    std::copy(signal.begin(), signal.end(), a);
    std::copy(pattern.begin(), pattern.end(), b);
    const auto fade = static_cast<size_t>(kFadeSeconds * 48000.0);
    fadeEdges({a, signal.size()}, fade);
    fadeEdges({b, pattern.size()}, fade);
    fft->forward();
    const std::complex<float>* A = fft->spectrum();
    const std::complex<float>* B = A + fft->bins();
    std::complex<float>* W = back->spectrum();
    double mean = 0;
    for (size_t k = 0; k < fft->bins(); ++k) {
        // This is the cross-spectrum of signal against pattern; its mean magnitude sets the guard
        // below.
        W[k] = A[k] * std::conj(B[k]);
        mean += std::abs(W[k]);
    }
    const auto guard = static_cast<float>(kWhiteningGuard * mean / static_cast<double>(fft->bins()) + 1e-30);
    // Dividing each bin by its own magnitude keeps only the phase, which sharpens the correlation
    // peak. The guard, 1e-3 of the mean magnitude plus 1e-30, stops near-empty bins from being
    // blown up and avoids dividing by zero when every bin is zero.
    for (size_t k = 0; k < fft->bins(); ++k) W[k] /= std::abs(W[k]) + guard;
    back->inverse();
    const float* r = back->time();
    double sum = 0;
    size_t best = 0;
    // One pass finds the largest absolute value and the energy for the RMS.
    for (size_t i = 0; i < n; ++i) {
        sum += static_cast<double>(r[i]) * r[i];
        if (std::abs(r[i]) > std::abs(r[best])) best = i;
    }
    // No lag is reported unless the peak stands at least 6 times above the correlation's RMS.
    if (std::abs(r[best]) < kClearPeak * std::sqrt(sum / static_cast<double>(n))) return std::nullopt;
    // r[j] = sum a[t + j] b[t]: the pattern sits at lag j; lags beyond the signal wrap to negative ones.
    const auto lag = static_cast<int64_t>(best);
    // Indices at or past signal.size() are negative lags: with n = 8 and a 5-sample signal, index
    // 7 means lag -1.
    return lag < static_cast<int64_t>(signal.size()) ? lag : lag - static_cast<int64_t>(n);
}

std::optional<DelayRange> echoDelayRange(std::span<const float> mic, std::span<const float> system,
                                         double rate, double longest) {
    // Window, reach back and lead, in samples: at 48 kHz with longest 0.5 s they are 96000, 24000
    // and 4800.
    const auto window = static_cast<size_t>(kRangeWindowSeconds * rate);
    const auto back = static_cast<size_t>(longest * rate), ahead = static_cast<size_t>(kLeadSeconds * rate);
    std::vector<double> found;
    // Starting at s = back keeps s - back from going below zero. Windows step one second and stop
    // once either track is too short for the window plus the lead.
    for (size_t s = back; s + window + ahead <= mic.size() && s + window + ahead <= system.size();
         s += static_cast<size_t>(rate)) {
        // mic[s + i] = system[s + i - d] = pattern[i + back - d]: the pattern is found at lag d - back.
        const auto lag = locate(mic.subspan(s, window), system.subspan(s - back, window + back + ahead));
        if (!lag) continue;
        // Adding back turns the lag into the microphone's delay behind the system track, in
        // seconds; values outside (-0.1 s, longest) are dropped.
        const double d = static_cast<double>(*lag + static_cast<int64_t>(back)) / rate;
        if (d > -kLeadSeconds && d < longest) found.push_back(d);
    }
    // A delay counts when two other windows agree with it: fewer are windows that matched by chance (the near
    // end talking over a room's many paths gives such pairs).
    std::optional<DelayRange> range;
    // For example, delays of 0.120, 0.121, 0.1215 and 0.300 s give each of the first three two
    // partners and 0.300 none, so the range is 0.120 to 0.1215 s. When no delay has two partners,
    // the result stays empty.
    for (size_t i = 0; i < found.size(); ++i) {
        int agreeing = 0;
        for (size_t j = 0; j < found.size(); ++j)
            agreeing += i != j && std::abs(found[i] - found[j]) <= kSameDelaySeconds ? 1 : 0;
        if (agreeing < 2) continue;
        if (!range) range = DelayRange{found[i], found[i]};
        range->shortest = std::min(range->shortest, found[i]);
        range->longest = std::max(range->longest, found[i]);
    }
    return range;
}

}  // namespace lumra::material
