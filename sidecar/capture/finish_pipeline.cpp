#include "capture/finish_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "audio/echo_canceller.h"
#include "audio/enhanced_echo_canceller.h"
#include "audio/sample_utils.h"
#include "audio/wav.h"
#include "core/format.h"
#include "core/log.h"

namespace lumra {

namespace {

void release(std::vector<float>& samples) {
    std::vector<float>().swap(samples);
}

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

Outcome<Nothing> writeFile(const WrittenTrack& track, double rate, const std::string& path) {
    auto written = writeWav16(
        track.longer.size(), [&track](std::size_t first, std::span<float> out) { track.fill(first, out); },
        rate, path);
    if (!written.ok()) return Outcome<Nothing>::failure("could not write " + path + ": " + written.error());
    return written;
}

WrittenTrack normalised(std::span<const float> longer, std::span<const float> shorter, const Levels& levels) {
    const Normalization n =
        normalizationFor(levels.peak, kNormalizeTarget, kNormalizeMaxGain, kNormalizeMinPeak);
    if (!n.line.empty()) logErr(n.line);
    return {longer, shorter, n.gain};
}

// The mix is the element-wise sum, as long as the longer track.
Outcome<Nothing> writeMix(const CapturedAudio& audio, const PairLevels& levels, double rate,
                          const std::string& outPath) {
    const bool sysIsLonger = audio.sys.size() > audio.mic.size();
    const WrittenTrack mix =
        normalised(sysIsLonger ? audio.sys : audio.mic, sysIsLonger ? audio.mic : audio.sys, levels.sum);
    auto written = writeFile(mix, rate, outPath);
    if (!written.ok()) return written;
    logErr(formatString("wrote %lld frames @ %lldHz → %s", static_cast<long long>(mix.longer.size()),
                        static_cast<long long>(rate), outPath.c_str()));
    return written;
}

// Each source on its own, with its own gain; a track is let go as soon as its file is written.
Outcome<Nothing> writeChannels(CapturedAudio& audio, const PairLevels& levels, double rate,
                               const std::string& outPath) {
    const WrittenTrack mic = normalised(audio.mic, {}, levels.b);
    const WrittenTrack sys = normalised(audio.sys, {}, levels.a);
    const std::string micPath = channelPath(outPath, "mic");
    const std::string sysPath = channelPath(outPath, "sys");
    auto written = writeFile(mic, rate, micPath);
    if (!written.ok()) return written;
    release(audio.mic);
    written = writeFile(sys, rate, sysPath);
    if (!written.ok()) return written;
    release(audio.sys);
    logErr("wrote channels → " + micPath + " + " + sysPath);
    return written;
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
    const bool bothRecorded = !audio.sys.empty() && !audio.mic.empty();
    auto written = writeMix(audio, levels, rate, outPath);
    if (!written.ok() || !bothRecorded) return written;
    return writeChannels(audio, levels, rate, outPath);
}

}  // namespace lumra
