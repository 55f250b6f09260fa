#include "cli/process_files.h"

#include <cstdio>
#include <cstdlib>

#include "audio/echo_canceller.h"
#include "audio/wav.h"
#include "core/format.h"
#include "core/log.h"

namespace lumra {

namespace {

// Rates outside this range are no recording: a rate of billions of hertz would only make the canceller's
// per-second work explode.
constexpr double kMinInputRate = 8000.0;
constexpr double kMaxInputRate = 384000.0;

std::optional<WavData> readInput(const std::string& path) {
    std::optional<WavData> wav = readWav16(path);
    if (wav && (wav->rate < kMinInputRate || wav->rate > kMaxInputRate)) return std::nullopt;
    return wav;
}

}  // namespace

void processFiles(const std::string& micPath, const std::string& sysPath, const std::string& outPath) {
    std::optional<WavData> mic = readInput(micPath);
    if (!mic) fail("cannot read mic wav: " + micPath);
    std::optional<WavData> sys = readInput(sysPath);
    if (!sys) fail("cannot read sys wav: " + sysPath);
    std::optional<EchoCanceller> canceller = EchoCanceller::create();
    if (!canceller) fail("EchoCanceller init failed");

    logErr(formatString("process-files: mic %zu@%lld + sys %zu@%lld", mic->samples.size(),
                        static_cast<long long>(mic->rate), sys->samples.size(),
                        static_cast<long long>(sys->rate)));
    const std::vector<float> cleaned = canceller->process(mic->samples, sys->samples, mic->rate);
    if (auto written = writeWav16(cleaned, mic->rate, outPath); !written.ok())
        fail("cannot write " + outPath + ": " + written.error());
    logErr("wrote cleaned mic → " + outPath);
    std::fflush(nullptr);
    std::exit(0);
}

}  // namespace lumra
