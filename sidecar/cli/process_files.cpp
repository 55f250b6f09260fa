#include "cli/process_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio/echo_alignment.h"
#include "audio/echo_canceller.h"
#include "audio/enhanced_echo_canceller.h"
#include "audio/wav.h"
#include "core/format.h"
#include "core/log.h"

namespace lumra {

namespace {

// The system track at the microphone's rate; the enhanced canceller models a clock drift of a few hundred
// ppm, not a different nominal rate.
std::vector<float> atRate(const WavData& sys, double rate) {
    if (std::abs(sys.rate - rate) <= 1.0 || sys.rate <= 0 || rate <= 0) return sys.samples;
    const double step = sys.rate / rate;
    std::vector<float> out(static_cast<size_t>(std::floor(static_cast<double>(sys.samples.size()) / step)));
    readFractional(sys.samples, 0.0, step, out.data(), out.size());
    return out;
}

[[noreturn]] void finish(const std::vector<float>& cleaned, double rate, const std::string& outPath) {
    writeWav16(cleaned, rate, outPath);
    logErr("wrote cleaned mic → " + outPath);
    std::fflush(nullptr);
    std::exit(0);
}

}  // namespace

void processFiles(const std::string& micPath, const std::string& sysPath, const std::string& outPath,
                  bool enhanced) {
    std::optional<WavData> mic = readWav16(micPath);
    if (!mic) fail("cannot read mic wav: " + micPath);
    std::optional<WavData> sys = readWav16(sysPath);
    if (!sys) fail("cannot read sys wav: " + sysPath);
    if (enhanced) {
        logErr(formatString("process-files: mic %zu@%lld + sys %zu@%lld (enhanced)", mic->samples.size(),
                            static_cast<long long>(mic->rate), sys->samples.size(),
                            static_cast<long long>(sys->rate)));
        const std::vector<float> reference = atRate(*sys, mic->rate);
        sys.reset();
        EnhancedEchoCanceller canceller;
        finish(canceller.process(mic->samples, reference, mic->rate), mic->rate, outPath);
    }
    std::optional<EchoCanceller> canceller = EchoCanceller::create();
    if (!canceller) fail("EchoCanceller init failed");

    logErr(formatString("process-files: mic %zu@%lld + sys %zu@%lld", mic->samples.size(),
                        static_cast<long long>(mic->rate), sys->samples.size(),
                        static_cast<long long>(sys->rate)));
    finish(canceller->process(mic->samples, sys->samples, mic->rate), mic->rate, outPath);
}

}  // namespace lumra
