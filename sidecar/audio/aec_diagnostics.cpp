/*
 * Builds the echo canceller's one-line summary and appends it to a per-user log. formatAecLine
 * turns the counters into percentages of frames, a mean coherence and a microphone level change in
 * decibels. It lists at most kListedDelays segment delays in milliseconds. appendAecLog finds the
 * home directory and adds the line with a single append write.
 */
#include "audio/aec_diagnostics.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "core/format.h"

namespace lumra {

namespace {

constexpr size_t kListedDelays = 6;
constexpr float kSilentMeanSquare = 1e-12f;

std::string delaysMs(const std::vector<Seg>& segs, double sampleRate) {
    std::string out;
    for (size_t i = 0; i < segs.size() && i < kListedDelays; ++i) {
        if (i > 0) out += ",";
        // Converts samples to milliseconds: 4800 samples at 48000 Hz gives "100".
        out += formatString("%.0f", static_cast<double>(segs[i].delay) / sampleRate * 1000.0);
    }
    return out;
}

float percentOf(int64_t part, int64_t frames) {
    // Zero frames gives 0 rather than a division by zero.
    return frames == 0 ? 0.0f : static_cast<float>(part) * 100.0f / static_cast<float>(frames);
}

std::string homeDirectory() {
    // HOME is used when it is set and non-empty, else the passwd entry. An empty result means no
    // log is written.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

}  // namespace

std::string formatAecLine(const std::vector<Seg>& segs, double sampleRate, bool applied,
                          const EchoCounters& counters, float originalMeanSquare, float cleanedMeanSquare) {
    const float cohMean =
        counters.dFrames == 0 ? 0.0f : counters.dCohSum / static_cast<float>(counters.dFrames);
    // Unless both mean squares are above the silence floor, the change shows as 0 dB. Otherwise a
    // cleaned level a tenth of the original gives -10.0 dB.
    const bool measurable = originalMeanSquare > kSilentMeanSquare && cleanedMeanSquare > kSilentMeanSquare;
    const float micDelta = measurable ? 10.0f * std::log10(cleanedMeanSquare / originalMeanSquare) : 0.0f;
    return formatString(
        "[aec] applied=%s delayMs=[%s] frames=%lld farEnd=%.0f%% engaged=%.0f%% cohMean=%.2f cohMax=%.2f "
        "micΔ=%.1fdB",
        applied ? "yes" : "no(reverted)", delaysMs(segs, sampleRate).c_str(),
        static_cast<long long>(counters.dFrames),
        static_cast<double>(percentOf(counters.dFarEnd, counters.dFrames)),
        static_cast<double>(percentOf(counters.dActive, counters.dFrames)), static_cast<double>(cohMean),
        static_cast<double>(counters.dCohMax), static_cast<double>(micDelta));
}

void appendAecLog(const std::string& line) {
    const std::string home = homeDirectory();
    if (home.empty()) return;
    const std::string path = home + "/.lumra-aec.log";
    const std::string bytes = line + "\n";
    // O_APPEND makes the one write land at the end even with other writers. The log says when the user had
    // calls: it is the user's alone, also when an older version made it readable to others.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    (void)::fchmod(fd, 0600);
    ssize_t ignored = ::write(fd, bytes.data(), bytes.size());
    (void)ignored;
    ::close(fd);
}

}  // namespace lumra
