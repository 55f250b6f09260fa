// Live levels of a recording's sources and the watch for a silent one. The delivery thread adds each buffer's
// samples; a reporter takes the lines to print about ten times a second:
//   "[level] <source> peak=<dBFS> rms=<dBFS>"        the peak and RMS of what arrived since the last report
//   "[WARN] silent <source>: no sound for 30 s"       only (near) digital silence for that long, once a
//   stretch
//   "[WARN] sound <source>: sound again after <s> s"  the end of such a stretch
// Levels are dBFS with one decimal, never above 0.0 and floored at -100.0 (digital silence).
//
// Thread-safe: add() on the delivery thread, takeLines() on the reporter's. Neither allocates in add().
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace lumra {

// Below this peak a stretch counts as silence: -80 dBFS, what a muted or disconnected input delivers.
constexpr float kSilencePeak = 1e-4f;
constexpr double kSilenceWarnSeconds = 30.0;
constexpr double kLevelFloorDb = -100.0;

enum class MeteredSource : std::size_t { mic = 0, system = 1 };

class LevelMeter {
  public:
    // `countSilence`: whether these samples count towards a silent stretch (not while paused, when nobody
    // expects sound to be kept).
    void add(MeteredSource source, std::span<const float> samples, double rate, bool countSilence);
    // The lines since the last call, the sources in a fixed order (mic, then system).
    std::vector<std::string> takeLines();

  private:
    struct State {
        // Since the last report.
        float peak = 0;
        double sumSquares = 0;
        std::size_t count = 0;
        // The current silent stretch.
        double silentSeconds = 0;
        bool warned = false;     // its warning has been queued
        bool warnDue = false;    // to print: the warning
        double soundAfter = -1;  // to print: sound again after this many seconds (negative: nothing)
    };
    std::mutex mutex_;
    std::array<State, 2> states_;
};

// 20·log10 of an amplitude, floored at kLevelFloorDb and capped at 0.
double amplitudeDb(double amplitude);

}  // namespace lumra
