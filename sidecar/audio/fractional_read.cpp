// Windowed-sinc interpolation: 32 taps, Kaiser window (beta 8), 1024 phases, exact at whole-sample positions.
#include "audio/fractional_read.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lumra {

namespace {

// Interpolation kernel: taps k = -15 .. 16 around the sample at or before the position.
constexpr int kHalfTaps = 16;
constexpr int kTaps = 2 * kHalfTaps;
constexpr int kPhases = 1024;
constexpr double kKaiserBeta = 8.0;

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

}  // namespace lumra
