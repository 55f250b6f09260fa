/*
 * Sums each source's peak, squares and count under one mutex as buffers arrive, and follows its
 * current silent stretch. takeLines copies and resets the per-report sums under that lock, then
 * formats the lines outside it. The stretch fields outlast reports, while warnDue and soundAfter
 * are printed once and then cleared.
 */
#include "capture/level_meter.h"

#include <algorithm>
#include <cmath>

#include "core/format.h"

namespace lumra {

namespace {
const char* nameOf(std::size_t source) {
    return source == static_cast<std::size_t>(MeteredSource::mic) ? "mic" : "system";
}
}  // namespace

double amplitudeDb(double amplitude) {
    if (!(amplitude > 0)) return kLevelFloorDb;
    // e.g. 0.5 gives about -6.0 dBFS; zero, negatives and NaN take the floor on the line above.
    return std::clamp(20.0 * std::log10(amplitude), kLevelFloorDb, 0.0);
}

void LevelMeter::add(MeteredSource source, std::span<const float> samples, double rate, bool countSilence) {
    if (samples.empty() || rate <= 0) return;
    float peak = 0;
    double sumSquares = 0;
    // Computed before locking, so add holds the mutex only for the short merge.
    for (float x : samples) {
        peak = std::max(peak, std::abs(x));
        sumSquares += static_cast<double>(x) * x;
    }
    std::lock_guard guard(mutex_);
    State& s = states_[static_cast<std::size_t>(source)];
    s.peak = std::max(s.peak, peak);
    s.sumSquares += sumSquares;
    s.count += samples.size();
    if (!countSilence) return;
    if (peak < kSilencePeak) {
        s.silentSeconds += static_cast<double>(samples.size()) / rate;
        // e.g. 480-sample buffers at 48000 Hz add 0.01 s each, so the 3000th quiet one reaches 30
        // s; warned keeps it to one warning per stretch.
        if (!s.warned && s.silentSeconds >= kSilenceWarnSeconds) s.warned = s.warnDue = true;
        return;
    }
    // Sound after a quiet spell that was never warned about only resets the count.
    if (s.warned) s.soundAfter = s.silentSeconds;
    s.silentSeconds = 0;
    s.warned = false;
}

std::vector<std::string> LevelMeter::takeLines() {
    std::array<State, 2> taken;
    {
        std::lock_guard guard(mutex_);
        for (std::size_t i = 0; i < states_.size(); ++i) {
            State& s = states_[i];
            // The stretch's own fields are kept, so a silent stretch carries on across reports.
            taken[i] = s;
            s.peak = 0;
            s.sumSquares = 0;
            s.count = 0;
            s.warnDue = false;
            s.soundAfter = -1;
        }
    }
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const State& s = taken[i];
        if (s.count > 0) {
            const double rms = std::sqrt(s.sumSquares / static_cast<double>(s.count));
            lines.push_back(formatString("[level] %s peak=%.1f rms=%.1f", nameOf(i), amplitudeDb(s.peak),
                                         amplitudeDb(rms)));
        }
        // A stretch can end before its warning was printed: the warning still comes first.
        if (s.warnDue) {
            lines.push_back(
                formatString("[WARN] silent %s: no sound for %.0f s", nameOf(i), kSilenceWarnSeconds));
        }
        if (s.soundAfter >= 0)
            lines.push_back(
                formatString("[WARN] sound %s: sound again after %.1f s", nameOf(i), s.soundAfter));
    }
    return lines;
}

}  // namespace lumra
