#include "cli/process_files.h"

#include <cstdio>
#include <cstdlib>

#include "audio/echo_canceller.h"
#include "audio/wav.h"
#include "core/format.h"
#include "core/log.h"

namespace lumra {

void processFiles(const std::string& micPath, const std::string& sysPath, const std::string& outPath) {
    std::optional<WavData> mic = readWav16(micPath);
    if (!mic) fail("cannot read mic wav: " + micPath);
    std::optional<WavData> sys = readWav16(sysPath);
    if (!sys) fail("cannot read sys wav: " + sysPath);
    std::optional<EchoCanceller> canceller = EchoCanceller::create();
    if (!canceller) fail("EchoCanceller init failed");

    logErr(formatString("process-files: mic %zu@%lld + sys %zu@%lld", mic->samples.size(),
                        static_cast<long long>(mic->rate), sys->samples.size(),
                        static_cast<long long>(sys->rate)));
    const std::vector<float> cleaned = canceller->process(mic->samples, sys->samples, mic->rate);
    writeWav16(cleaned, mic->rate, outPath);
    logErr("wrote cleaned mic → " + outPath);
    std::fflush(nullptr);
    std::exit(0);
}

}  // namespace lumra
