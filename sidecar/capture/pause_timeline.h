// Leaves the paused stretches out of a recording. Each track is a run of samples on one timeline shared by
// both sources: a sample's position is its index counted from the timeline's origin (the capture time of the
// first sample of either source), the later source's lead included. A pause removes the same positions from
// both tracks, so that what lined up before a pause lines up to the sample after it, whatever the two
// streams' latencies.
//
// Times are seconds on the monotonic clock (as SampleBuffer::captureTime). Not thread-safe: its owner locks.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lumra {

class PauseTimeline {
  public:
    // The capture time of position 0; set once, by the first buffer of either source.
    void setOrigin(double time);
    bool hasOrigin() const { return origin_.has_value(); }

    // False when already paused (a second pause changes nothing).
    bool pause(double at);
    // The length of the pause that ends, or nothing when not paused.
    std::optional<double> resume(double at);
    bool paused() const { return !windows_.empty() && !windows_.back().end; }
    bool everPaused() const { return !windows_.empty(); }

    // Seconds left out up to `now`, the current pause included.
    double pausedSeconds(double now) const;
    // The recording's own time at `now`: seconds since the origin less what was left out (0 before the
    // origin is known).
    double recordingSeconds(double now) const;

    // Walks `count` positions of a track at `rate`, starting at position `from`: calls keep(offset, n) for
    // each stretch of positions [from + offset, from + offset + n) that lies outside every pause, in order.
    template <class Keep>
    void cut(std::size_t from, std::size_t count, double rate, Keep&& keep) const {
        std::size_t at = from;
        const std::size_t end = from + count;
        for (const Window& w : windows_) {
            if (at >= end) return;
            const std::size_t first = positionOf(w.start, rate);
            const std::size_t last = w.end ? positionOf(*w.end, rate) : end;
            if (last <= at) continue;
            if (first > at) {
                const std::size_t n = std::min(first, end) - at;
                keep(at - from, n);
            }
            at = std::max(at, std::min(last, end));
        }
        if (at < end) keep(at - from, end - at);
    }

  private:
    struct Window {
        double start;
        std::optional<double> end;  // absent while paused
    };
    // The position of a time on the timeline: the same integer for both tracks at the same rate.
    std::size_t positionOf(double time, double rate) const {
        if (!origin_ || time <= *origin_) return 0;
        return static_cast<std::size_t>(std::llround((time - *origin_) * rate));
    }

    std::optional<double> origin_;
    std::vector<Window> windows_;  // in time order, only the last one open
};

// "[pause] <seconds> s paused in all, left out of the files": the finish's account of the pauses.
std::string pausedInAllLine(double seconds);

}  // namespace lumra
