// Recovery of a long two-source recording from its journal (lumra-capture --recover): how long the files take
// and how much memory the process peaks at. A child process records the synthetic hour into a journal the
// way the capture session does (10 ms blocks of each source, flushed twice a second), so that none of its
// memory counts here; then this process recovers it.
//
//   lumra-recover-bench [minutes] [--cold]
//     (default 60 minutes; --cold evicts the journal from the page cache first, as after a power cut)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "capture/recovery.h"

using namespace lumra::bench;

namespace {

void evictFromPageCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const bool cold = argc > 2 && std::string(argv[2]) == "--cold";
    const auto frames = static_cast<std::size_t>(minutes * 60 * kRate);
    const auto dir =
        std::filesystem::temp_directory_path() / ("lumra-recover-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The canceller appends its diagnostics line to a log in the home directory: keep it out of the real one.
    setenv("HOME", dir.c_str(), 1);
    const std::string outPath = (dir / "bench.wav").string();
    const std::string journalPath = lumra::journalPath(outPath);

    const pid_t recorder = ::fork();
    if (recorder == 0) ::_exit(recordSyntheticJournal(journalPath, frames) ? 0 : 1);
    int status = 0;
    if (recorder < 0 || ::waitpid(recorder, &status, 0) != recorder || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "recording the journal failed\n");
        std::filesystem::remove_all(dir);
        return 1;
    }
    const double journalMib =
        static_cast<double>(std::filesystem::file_size(journalPath)) / (1024.0 * 1024.0);
    if (cold) evictFromPageCache(journalPath);

    const TimedRun run = timeRun("recovery", dir, [&] { return lumra::recoverRecording(outPath); });
    if (!run.ok) return 1;
    std::printf(
        "recovery of a %.0f min two-source 48 kHz journal (%.0f MiB%s): %.2f s (goal <= 10 s; CPU %.2f s, "
        "which a busy machine does not inflate), peak RSS %.0f MiB (goal <= 2.2 GB = %.0f MiB)\n",
        minutes, journalMib, cold ? ", not in the page cache" : "", run.seconds, run.cpu, peakRssMb(),
        kGoalMib);
    printFileHashes(dir, "bench");
    std::filesystem::remove_all(dir);
    return 0;
}
