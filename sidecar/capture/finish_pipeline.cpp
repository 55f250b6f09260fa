#include "capture/finish_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "audio/echo_canceller.h"
#include "audio/enhanced_echo_canceller.h"
#include "audio/sample_utils.h"
#include "audio/wav.h"
#include "core/format.h"
#include "core/log.h"

namespace lumra {

namespace {

void alignMicRate(CapturedAudio& audio) {
    if (audio.mic.empty() || audio.micRate <= 0 || audio.sysRate <= 0) return;
    if (std::abs(audio.micRate - audio.sysRate) <= kResampleThresholdHz) return;
    logErr(formatString("resampling mic %lldHz → %lldHz", static_cast<long long>(audio.micRate),
                        static_cast<long long>(audio.sysRate)));
    audio.mic = resampleLinear(audio.mic, audio.micRate, audio.sysRate);
}

std::vector<float> cleanedMic(const CapturedAudio& audio, double rate, bool enhanced) {
    // Scoped so the canceller's working memory is gone before the mix is built.
    if (enhanced) return EnhancedEchoCanceller().process(audio.mic, audio.sys, rate);
    auto canceller = EchoCanceller::create();
    if (!canceller) return {};
    return canceller->process(audio.mic, audio.sys, rate);
}

void cancelEcho(CapturedAudio& audio, double rate, bool enhanced) {
    if (audio.mic.empty()) return;
    std::vector<float> cleaned = cleanedMic(audio, rate, enhanced);
    if (cleaned.size() != audio.mic.size()) return;
    audio.mic = std::move(cleaned);
    logErr(formatString("echo cancellation applied (%lld frames)", static_cast<long long>(audio.mic.size())));
}

void logLevels(const char* label, const Levels& levels) {
    logErr(formatString("%s: %d frames, peak %.3f, clip %.1f%%", label, static_cast<int>(levels.count),
                        static_cast<double>(levels.peak), static_cast<double>(levels.clipPct())));
}

// A file's samples as they are written: the element-wise sum of one or two tracks (the longer alone beyond
// the shorter one's end), under the normalisation gain, if any. Nothing derived is ever held whole: no mix
// buffer, no scaled copy.
struct WrittenTrack {
    std::span<const float> longer;
    std::span<const float> shorter;  // may be empty
    std::optional<float> gain;

    void fill(std::size_t first, std::span<float> out) const {
        const std::size_t summed = first < shorter.size() ? std::min(out.size(), shorter.size() - first) : 0;
        for (std::size_t i = 0; i < summed; ++i) out[i] = longer[first + i] + shorter[first + i];
        std::copy_n(longer.begin() + static_cast<std::ptrdiff_t>(first + summed), out.size() - summed,
                    out.begin() + static_cast<std::ptrdiff_t>(summed));
        if (!gain) return;
        const float g = *gain;
        for (float& x : out) x = applyGain(x, g);
    }
};

// One file to write: where, what, and the normalisation line that goes with it.
struct PlannedFile {
    std::string path;
    WrittenTrack track;
    std::string normalizeLine;  // empty when the normalisation says nothing
};

PlannedFile planFile(std::string path, std::span<const float> longer, std::span<const float> shorter,
                     const Levels& levels) {
    Normalization n = normalizationFor(levels.peak, kNormalizeTarget, kNormalizeMaxGain, kNormalizeMinPeak);
    return {std::move(path), {longer, shorter, n.gain}, std::move(n.line)};
}

Outcome<Nothing> writeFile(const PlannedFile& file, double rate) {
    const WrittenTrack& track = file.track;
    auto written = writeWav16(
        track.longer.size(), [&track](std::size_t first, std::span<float> out) { track.fill(first, out); },
        rate, file.path);
    if (!written.ok())
        return Outcome<Nothing>::failure("could not write " + file.path + ": " + written.error());
    return written;
}

void logNormalization(const PlannedFile& file) {
    if (!file.normalizeLine.empty()) logErr(file.normalizeLine);
}

void logMixWritten(const PlannedFile& mix, double rate) {
    logErr(formatString("wrote %lld frames @ %lldHz → %s", static_cast<long long>(mix.track.longer.size()),
                        static_cast<long long>(rate), mix.path.c_str()));
}

// Runs `first` on a thread of its own and `second` on this one at the same time; one after the other when no
// thread can be had.
std::pair<Outcome<Nothing>, Outcome<Nothing>> runBoth(const std::function<Outcome<Nothing>()>& first,
                                                      const std::function<Outcome<Nothing>()>& second) {
    std::future<Outcome<Nothing>> firstDone;
    try {
        firstDone = std::async(std::launch::async, first);
    } catch (const std::system_error&) {
        auto firstOutcome = first();
        return {std::move(firstOutcome), second()};
    }
    auto secondOutcome = second();
    return {firstDone.get(), std::move(secondOutcome)};
}

// The mix (the element-wise sum, as long as the longer track) and, when both sources recorded, one file per
// source with its own gain. The mix is written on a thread of its own while the channel files are written
// here: the two cores share the encoding and the kernel's copying, and each waits for the disk while the
// other works. The lines come in their usual order once the files are written.
Outcome<Nothing> writeFiles(const CapturedAudio& audio, const PairLevels& levels, double rate,
                            const std::string& outPath) {
    const bool sysIsLonger = audio.sys.size() > audio.mic.size();
    const PlannedFile mix = planFile(outPath, sysIsLonger ? audio.sys : audio.mic,
                                     sysIsLonger ? audio.mic : audio.sys, levels.sum);
    if (audio.sys.empty() || audio.mic.empty()) {
        logNormalization(mix);
        auto written = writeFile(mix, rate);
        if (written.ok()) logMixWritten(mix, rate);
        return written;
    }
    const PlannedFile mic = planFile(channelPath(outPath, "mic"), audio.mic, {}, levels.b);
    const PlannedFile sys = planFile(channelPath(outPath, "sys"), audio.sys, {}, levels.a);
    auto [mixWritten, channelsWritten] = runBoth([&] { return writeFile(mix, rate); },
                                                 [&] {
                                                     auto written = writeFile(mic, rate);
                                                     if (!written.ok()) return written;
                                                     return writeFile(sys, rate);
                                                 });
    logNormalization(mix);
    if (!mixWritten.ok()) return mixWritten;
    logMixWritten(mix, rate);
    logNormalization(mic);
    logNormalization(sys);
    if (!channelsWritten.ok()) return channelsWritten;
    logErr("wrote channels → " + mic.path + " + " + sys.path);
    return channelsWritten;
}

}  // namespace

double outputRate(const CapturedAudio& audio) {
    if (!audio.sys.empty()) return audio.sysRate > 0 ? audio.sysRate : kFallbackRate;
    return audio.micRate > 0 ? audio.micRate : kFallbackRate;
}

Outcome<Nothing> runFinishPipeline(CapturedAudio audio, const std::string& outPath, bool wantEchoCancel,
                                   bool enhancedEcho) {
    // No file is better than an empty one that looks like a recording: the caller learns why.
    if (audio.sys.empty() && audio.mic.empty()) return Outcome<Nothing>::failure(kNothingRecorded);
    const double rate = outputRate(audio);
    if (!audio.sys.empty()) {
        alignMicRate(audio);
        if (wantEchoCancel) cancelEcho(audio, rate, enhancedEcho);
    }
    const PairLevels levels = levelsOfPair(audio.sys, audio.mic);
    logLevels("sys", levels.a);
    logLevels("mic", levels.b);
    return writeFiles(audio, levels, rate, outPath);
}

}  // namespace lumra
