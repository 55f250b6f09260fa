// Finish of a long two-source recording: how long the files take and how much memory the process peaks at.
// The buffers are synthesised in place (as the capture session would hold them), then handed to the finish.
//
//   lumra-finish-bench [minutes] [--no-echo-cancel | --echo-cancel=enhanced]
//     (default 60 minutes, with the default echo cancellation; the enhanced canceller's goal is 20 s)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "capture/finish_pipeline.h"

using namespace lumra::bench;

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const bool echoCancel = !(argc > 2 && std::string(argv[2]) == "--no-echo-cancel");
    const bool enhanced = argc > 2 && std::string(argv[2]) == "--echo-cancel=enhanced";
    const auto frames = static_cast<std::size_t>(minutes * 60 * kRate);
    const auto dir =
        std::filesystem::temp_directory_path() / ("lumra-finish-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The canceller appends its diagnostics line to a log in the home directory: keep it out of the real one.
    setenv("HOME", dir.c_str(), 1);

    lumra::CapturedAudio audio{std::vector<float>(frames), std::vector<float>(frames), kRate, kRate};
    synthesise(audio.sys, audio.mic);
    const double heldMb = peakRssMb();

    const TimedRun run = timeRun("finish", dir, [&] {
        return lumra::runFinishPipeline(std::move(audio), (dir / "bench.wav").string(), echoCancel, enhanced);
    });
    if (!run.ok) return 1;
    std::printf(
        "finish of %.0f min two-source 48 kHz%s: %.2f s (goal <= %d s; CPU %.2f s, which a busy machine does "
        "not inflate), peak RSS %.0f MiB (goal <= 2.2 GB = %.0f MiB; the recording itself holds %.0f MiB)\n",
        minutes,
        !echoCancel ? " without echo cancellation" : (enhanced ? " with the enhanced echo canceller" : ""),
        run.seconds, enhanced ? 20 : 8, run.cpu, peakRssMb(), kGoalMib, heldMb);
    printFileHashes(dir, "bench");
    std::filesystem::remove_all(dir);
    return 0;
}
