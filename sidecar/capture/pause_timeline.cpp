/*
 * Keeps pause windows as times and sums them against the origin. A window that is still open
 * counts up to the time asked about.
 */
#include "capture/pause_timeline.h"

#include <algorithm>

#include "core/format.h"

namespace lumra {

void PauseTimeline::setOrigin(double time) {
    if (!origin_) origin_ = time;
}

bool PauseTimeline::pause(double at) {
    if (paused()) return false;
    windows_.push_back({at, std::nullopt});
    return true;
}

std::optional<double> PauseTimeline::resume(double at) {
    if (!paused()) return std::nullopt;
    Window& w = windows_.back();
    // An end earlier than the start gives a zero-length window, not a negative one.
    w.end = std::max(at, w.start);
    return *w.end - w.start;
}

double PauseTimeline::pausedSeconds(double now) const {
    double total = 0;
    for (const Window& w : windows_) {
        // Only what lies after the origin was ever part of the recording.
        const double start = origin_ ? std::max(w.start, *origin_) : w.start;
        const double end = w.end.value_or(std::max(now, w.start));
        total += std::max(0.0, end - start);
    }
    return total;
}

double PauseTimeline::recordingSeconds(double now) const {
    if (!origin_) return 0;
    return std::max(0.0, now - *origin_ - pausedSeconds(now));
}

std::string pausedInAllLine(double seconds) {
    return formatString("[pause] %.3f s paused in all, left out of the files", seconds);
}

}  // namespace lumra
