#include "cli/process_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "audio/resampler.h"
#include "audio/streaming_canceller.h"
#include "audio/wav.h"
#include "core/format.h"
#include "core/log.h"

namespace lumra {

namespace {

// Rates outside this range are no recording: a rate of billions of hertz would only make the canceller's
// per-second work explode.
constexpr double kMinInputRate = 8000.0;
constexpr double kMaxInputRate = 384000.0;
constexpr double kSameRateHz = 1.0;  // closer rates count as equal
constexpr std::size_t kBlock = std::size_t{1} << 16;

std::optional<WavInput> readInput(const std::string& path) {
    std::optional<WavInput> wav = openWav16(path);
    if (wav && (wav->rate < kMinInputRate || wav->rate > kMaxInputRate)) return std::nullopt;
    return wav;
}

// The system track at the microphone's rate: the canceller pairs the two sample for sample.
std::unique_ptr<SampleSource> atRate(WavInput sys, double rate) {
    if (std::abs(sys.rate - rate) <= kSameRateHz) return std::move(sys.samples);
    std::unique_ptr<SampleSource> converted = ResampledSource::create(std::move(sys.samples), sys.rate, rate);
    if (!converted) fail("cannot convert the system audio to the microphone's rate");
    return converted;
}

WavWriter createOutput(const std::string& outPath, const SampleSource& mic, double rate) {
    auto writer = WavWriter::create(outPath, static_cast<std::size_t>(mic.size()), rate);
    if (!writer.ok()) fail("cannot write " + outPath + ": " + writer.error());
    return std::move(writer).value();
}

}  // namespace

void processFiles(const std::string& micPath, const std::string& sysPath, const std::string& outPath,
                  bool enhanced) {
    std::optional<WavInput> mic = readInput(micPath);
    if (!mic) fail("cannot read mic wav: " + micPath);
    std::optional<WavInput> sys = readInput(sysPath);
    if (!sys) fail("cannot read sys wav: " + sysPath);
    std::unique_ptr<StreamingEchoCanceller> canceller =
        enhanced ? makeEnhancedCanceller() : makeDefaultCanceller();
    if (!canceller) fail("EchoCanceller init failed");
    logErr(formatString("process-files: mic %lld@%lld + sys %lld@%lld%s",
                        static_cast<long long>(mic->samples->size()), static_cast<long long>(mic->rate),
                        static_cast<long long>(sys->samples->size()), static_cast<long long>(sys->rate),
                        enhanced ? " (enhanced)" : ""));
    const double rate = mic->rate;
    std::unique_ptr<SampleSource> reference = atRate(std::move(*sys), rate);

    // The cleaned track goes to the file as it comes; when the canceller keeps the microphone as it was,
    // that is written instead.
    std::optional<WavWriter> out;
    out.emplace(createOutput(outPath, *mic->samples, rate));
    const bool applied = canceller->analyse(*mic->samples, *reference, rate,
                                            [&out](std::span<const float> block) { out->append(block); });
    if (!applied) {
        out.reset();
        out.emplace(createOutput(outPath, *mic->samples, rate));
        std::vector<float> buffer(kBlock);
        forEachBlock(*mic->samples, buffer, [&out](std::span<const float> block) { out->append(block); });
    }
    if (auto written = out->commit(); !written.ok()) fail("cannot write " + outPath + ": " + written.error());
    logErr("wrote cleaned mic → " + outPath);
    std::fflush(nullptr);
    std::exit(0);
}

}  // namespace lumra
