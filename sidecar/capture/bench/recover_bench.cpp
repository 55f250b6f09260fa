// Recovery of a long two-source recording from its journal (lumra-capture --recover): how long the files
// take and how much memory the process peaks at (anonymous memory, which the goal counts, and all resident
// memory). A child process records the synthetic meeting into a journal the way the capture session does, so
// that none of its memory counts here; then this process recovers it.
//
//   lumra-recover-bench [minutes] [--cold]
//     (default 60 minutes; --cold evicts the journal from the page cache first, as after a power cut)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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
    const auto dir = benchDir("lumra-recover-bench");
    // The canceller appends its diagnostics line to a log in the home directory: keep it out of the real one.
    setenv("HOME", dir.c_str(), 1);
    const std::string outPath = (dir / "bench.wav").string();
    const std::string journalPath = lumra::journalPath(outPath);
    if (!recordJournalInChild(journalPath, minutes)) return 1;
    const double journalMib =
        static_cast<double>(std::filesystem::file_size(journalPath)) / (1024.0 * 1024.0);
    if (cold) evictFromPageCache(journalPath);

    MemoryWatch memory;
    const TimedRun run = timeRun("recovery", [&] { return lumra::recoverRecording(outPath); });
    memory.stop();
    if (!run.ok) {
        std::filesystem::remove_all(dir);
        return 1;
    }
    std::printf(
        "recovery of a %.0f min two-source 48 kHz journal (%.0f MiB%s): %.2f s (%.3f s per minute; CPU %.2f "
        "s, "
        "which a busy machine does not inflate), peak anonymous memory %.0f MiB (goal <= %.0f MiB), peak RSS "
        "%.0f MiB\n",
        minutes, journalMib, cold ? ", not in the page cache" : "", run.seconds, run.seconds / minutes,
        run.cpu, memory.peakAnonMib(), kGoalAnonMib, memory.peakRssMib());
    printFileHashes(dir, "bench");
    std::filesystem::remove_all(dir);
    return 0;
}
