// lumra-capture --process-files on a long pair of files: how long the cleaning takes (and how many times real
// time that is), and how much memory the tool peaks at (anonymous memory, sampled while it runs, and all
// resident memory). The pair is the synthetic meeting, written a block at a time; the tool runs as a child.
//
//   lumra-process-files-bench [minutes] [--echo-cancel=enhanced] [--capture <lumra-capture>]
//     (default 60 minutes, the default canceller, and the lumra-capture of this build)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/wav.h"
#include "bench_support.h"

using namespace lumra::bench;

namespace {

bool writePair(const std::string& micPath, const std::string& sysPath, std::size_t frames) {
    auto mic = lumra::WavWriter::create(micPath, frames, kRate);
    auto sys = lumra::WavWriter::create(sysPath, frames, kRate);
    if (!mic.ok() || !sys.ok()) return false;
    SyntheticMeeting meeting;
    std::vector<float> s(1 << 16), m(1 << 16);
    for (std::size_t first = 0; first < frames; first += s.size()) {
        const std::size_t n = std::min(s.size(), frames - first);
        meeting.next(std::span(s).first(n), std::span(m).first(n));
        sys.value().append(std::span<const float>(s).first(n));
        mic.value().append(std::span<const float>(m).first(n));
    }
    return mic.value().commit().ok() && sys.value().commit().ok();
}

}  // namespace

int main(int argc, char** argv) {
    double minutes = 60.0;
    bool enhanced = false;
    std::string capture = LUMRA_CAPTURE_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--echo-cancel=enhanced") {
            enhanced = true;
        } else if (arg == "--capture" && i + 1 < argc) {
            capture = argv[++i];
        } else {
            minutes = std::atof(argv[i]);
        }
    }
    const auto dir = benchDir("lumra-process-files-bench");
    const std::string micPath = (dir / "mic.wav").string(), sysPath = (dir / "sys.wav").string(),
                      outPath = (dir / "cleaned.wav").string();
    if (!writePair(micPath, sysPath, static_cast<std::size_t>(minutes * 60 * kRate))) {
        std::fprintf(stderr, "cannot write the input files\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("HOME", dir.c_str(), 1);  // the canceller's log
        ::execl(capture.c_str(), capture.c_str(), "--process-files", micPath.c_str(), sysPath.c_str(),
                outPath.c_str(), enhanced ? "--echo-cancel=enhanced" : nullptr, nullptr);
        ::_exit(127);
    }
    MemoryWatch memory(child);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    memory.stop();
    memory.sawChildPeak(static_cast<double>(usage.ru_maxrss) / 1024.0);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s --process-files failed (status %d)\n", capture.c_str(), status);
        std::filesystem::remove_all(dir);
        return 1;
    }
    std::printf(
        "--process-files of %.0f min 48 kHz%s: %.2f s (%.0fx real time, %.3f s per minute; CPU %.2f s), peak "
        "anonymous memory %.0f MiB (goal <= %.0f MiB), peak RSS %.0f MiB; cleaned mic (FNV-1a) %s\n",
        minutes, enhanced ? " with the enhanced echo canceller" : "", seconds, minutes * 60 / seconds,
        seconds / minutes, cpu, memory.peakAnonMib(), kGoalAnonMib, memory.peakRssMib(),
        fileHash(outPath).c_str());
    std::filesystem::remove_all(dir);
    return 0;
}
