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

void writeMixFile(std::vector<float>& mix, double rate, const std::string& outPath) {
    normalize(mix);
    writeWav16(mix, rate, outPath);
    logErr(formatString("wrote %lld frames @ %lldHz → %s", static_cast<long long>(mix.size()),
                        static_cast<long long>(rate), outPath.c_str()));
}

// The mix is the element-wise sum, as long as the longer track. With one track empty the other is the mix
// itself, normalised in place: it is not needed afterwards.
void writeMix(CapturedAudio& audio, double rate, const std::string& outPath) {
    const bool sysIsLonger = audio.sys.size() > audio.mic.size();
    std::vector<float>& longer = sysIsLonger ? audio.sys : audio.mic;
    const std::vector<float>& shorter = sysIsLonger ? audio.mic : audio.sys;
    if (shorter.empty()) {
        writeMixFile(longer, rate, outPath);
        return;
    }
    std::vector<float> mix(longer);
    addInto(mix, shorter);
    writeMixFile(mix, rate, outPath);
}

// The originals are not needed after the mix, so each is normalised in place instead of as a copy.
void writeChannels(CapturedAudio& audio, double rate, const std::string& outPath) {
    normalize(audio.mic);
    normalize(audio.sys);
    const std::string micPath = channelPath(outPath, "mic");
    const std::string sysPath = channelPath(outPath, "sys");
    writeWav16(audio.mic, rate, micPath);
    release(audio.mic);
    writeWav16(audio.sys, rate, sysPath);
    release(audio.sys);
    logErr("wrote channels → " + micPath + " + " + sysPath);
}

}  // namespace

double outputRate(const CapturedAudio& audio) {
    if (!audio.sys.empty()) return audio.sysRate > 0 ? audio.sysRate : kFallbackRate;
    return audio.micRate > 0 ? audio.micRate : kFallbackRate;
}

void runFinishPipeline(CapturedAudio audio, const std::string& outPath, bool wantEchoCancel,
                       bool enhancedEcho) {
    const double rate = outputRate(audio);
    if (!audio.sys.empty()) {
        alignMicRate(audio);
        if (wantEchoCancel) cancelEcho(audio, rate, enhancedEcho);
    }
    logLevels("sys", audio.sys);
    logLevels("mic", audio.mic);
    const bool bothRecorded = !audio.sys.empty() && !audio.mic.empty();
    writeMix(audio, rate, outPath);
    if (!bothRecorded) return;
    writeChannels(audio, rate, outPath);
}

}  // namespace lumra
