// The finish of a long two-source recording, as a capture run makes it at the stop: the files from the
// journal the recording was kept in. How long it takes, and how much memory the process peaks at (anonymous
// memory, which the goal counts, and all resident memory, read pages of files included). A child process
// records the synthetic meeting into the journal first, so that none of its memory counts here.
//
//   lumra-finish-bench [minutes] [--no-echo-cancel | --echo-cancel=enhanced]
//     (default 60 minutes, with the default echo cancellation)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "capture/finish_pipeline.h"
#include "capture/journal_reader.h"

using namespace lumra::bench;

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const std::string mode = argc > 2 ? argv[2] : "";
    const bool echoCancel = mode != "--no-echo-cancel";
    const bool enhanced = mode == "--echo-cancel=enhanced";
    const auto dir = benchDir("lumra-finish-bench");
    // The canceller appends its diagnostics line to a log in the home directory: keep it out of the real one.
    setenv("HOME", dir.c_str(), 1);
    const std::string journal = (dir / "bench.journal").string();
    if (!recordJournalInChild(journal, minutes)) return 1;

    MemoryWatch memory;
    const TimedRun run = timeRun("finish", [&] {
        auto recording = lumra::openJournal(journal, lumra::JournalCheck::shapeOnly);
        if (!recording.ok()) return lumra::Outcome<lumra::Nothing>::failure(recording.error());
        return lumra::runFinishPipeline(std::move(recording.value().tracks), (dir / "bench.wav").string(),
                                        echoCancel, enhanced);
    });
    memory.stop();
    if (!run.ok) {
        std::filesystem::remove_all(dir);
        return 1;
    }
    std::printf(
        "finish of %.0f min two-source 48 kHz%s from its journal: %.2f s (%.3f s per minute; CPU %.2f s, "
        "which "
        "a busy machine does not inflate), peak anonymous memory %.0f MiB (goal <= %.0f MiB), peak RSS %.0f "
        "MiB "
        "(read pages of the journal included)\n",
        minutes,
        !echoCancel ? " without echo cancellation" : (enhanced ? " with the enhanced echo canceller" : ""),
        run.seconds, run.seconds / minutes, run.cpu, memory.peakAnonMib(), kGoalAnonMib, memory.peakRssMib());
    printFileHashes(dir, "bench");
    std::filesystem::remove_all(dir);
    return 0;
}
