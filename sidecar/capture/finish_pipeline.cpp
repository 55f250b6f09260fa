#include "capture/finish_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

void logLevels(const char* label, const std::vector<float>& samples) {
    logErr(formatString("%s: %d frames, peak %.3f, clip %.1f%%", label, static_cast<int>(samples.size()),
                        static_cast<double>(peak(samples)), static_cast<double>(clipPct(samples))));
}

void normalize(std::vector<float>& samples) {
    normalizeInPlace(samples, kNormalizeTarget, kNormalizeMaxGain, kNormalizeMinPeak);
}

void addInto(std::vector<float>& mix, const std::vector<float>& samples) {
    for (std::size_t i = 0; i < samples.size(); ++i) mix[i] += samples[i];
}

Outcome<Nothing> writeFile(std::span<const float> samples, double rate, const std::string& path) {
    auto written = writeWav16(samples, rate, path);
    if (!written.ok()) return Outcome<Nothing>::failure("could not write " + path + ": " + written.error());
    return written;
}

Outcome<Nothing> writeMixFile(std::vector<float>& mix, double rate, const std::string& outPath) {
    normalize(mix);
    auto written = writeFile(mix, rate, outPath);
    if (!written.ok()) return written;
    logErr(formatString("wrote %lld frames @ %lldHz → %s", static_cast<long long>(mix.size()),
                        static_cast<long long>(rate), outPath.c_str()));
    return written;
}

// The mix is the element-wise sum, as long as the longer track. With one track empty the other is the mix
// itself, normalised in place: it is not needed afterwards.
Outcome<Nothing> writeMix(CapturedAudio& audio, double rate, const std::string& outPath) {
    const bool sysIsLonger = audio.sys.size() > audio.mic.size();
    std::vector<float>& longer = sysIsLonger ? audio.sys : audio.mic;
    const std::vector<float>& shorter = sysIsLonger ? audio.mic : audio.sys;
    if (shorter.empty()) return writeMixFile(longer, rate, outPath);
    std::vector<float> mix(longer);
    addInto(mix, shorter);
    return writeMixFile(mix, rate, outPath);
}

// The originals are not needed after the mix, so each is normalised in place instead of as a copy.
Outcome<Nothing> writeChannels(CapturedAudio& audio, double rate, const std::string& outPath) {
    normalize(audio.mic);
    normalize(audio.sys);
    const std::string micPath = channelPath(outPath, "mic");
    const std::string sysPath = channelPath(outPath, "sys");
    auto written = writeFile(audio.mic, rate, micPath);
    if (!written.ok()) return written;
    release(audio.mic);
    written = writeFile(audio.sys, rate, sysPath);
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
    logLevels("sys", audio.sys);
    logLevels("mic", audio.mic);
    const bool bothRecorded = !audio.sys.empty() && !audio.mic.empty();
    auto written = writeMix(audio, rate, outPath);
    if (!written.ok() || !bothRecorded) return written;
    return writeChannels(audio, rate, outPath);
}

}  // namespace lumra
