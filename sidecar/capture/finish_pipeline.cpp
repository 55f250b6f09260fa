#include "capture/finish_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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

// A file written on a thread of its own while other work goes on; on this thread, when it waits for the
// outcome, if no thread could be had.
class BackgroundFile {
  public:
    BackgroundFile(PlannedFile file, double rate) : file_(std::move(file)), rate_(rate) {
        try {
            done_ = std::async(std::launch::async, [this] { return writeFile(file_, rate_); });
        } catch (const std::system_error&) {
            // outcome() writes it.
        }
    }
    BackgroundFile(const BackgroundFile&) = delete;
    BackgroundFile& operator=(const BackgroundFile&) = delete;

    const PlannedFile& file() const { return file_; }
    // Waits until the file is written (or has failed). Once.
    Outcome<Nothing> outcome() { return done_.valid() ? done_.get() : writeFile(file_, rate_); }

  private:
    const PlannedFile file_;
    const double rate_;
    std::future<Outcome<Nothing>> done_;  // last: its destruction waits for the thread, which reads file_
};

// The mix (the element-wise sum, as long as the longer track) and, when both sources recorded, one file per
// source with its own gain: `sysFile`, already under way, and the microphone's, written alongside the mix so
// that the cores share the encoding and the kernel's copying and each file's flush waits for the disk while
// the others work. The lines come in their usual order once the files are written.
Outcome<Nothing> writeFiles(const CapturedAudio& audio, const PairLevels& levels, double rate,
                            const std::string& outPath, BackgroundFile* sysFile) {
    const bool sysIsLonger = audio.sys.size() > audio.mic.size();
    const PlannedFile mix = planFile(outPath, sysIsLonger ? audio.sys : audio.mic,
                                     sysIsLonger ? audio.mic : audio.sys, levels.sum);
    if (!sysFile) {
        logNormalization(mix);
        auto written = writeFile(mix, rate);
        if (written.ok()) logMixWritten(mix, rate);
        return written;
    }
    BackgroundFile micFile(planFile(channelPath(outPath, "mic"), audio.mic, {}, levels.b), rate);
    const Outcome<Nothing> mixWritten = writeFile(mix, rate);
    const Outcome<Nothing> micWritten = micFile.outcome();
    const Outcome<Nothing> sysWritten = sysFile->outcome();
    logNormalization(mix);
    if (!mixWritten.ok()) return mixWritten;
    logMixWritten(mix, rate);
    logNormalization(micFile.file());
    logNormalization(sysFile->file());
    if (!micWritten.ok()) return micWritten;
    if (!sysWritten.ok()) return sysWritten;
    logErr("wrote channels → " + micFile.file().path + " + " + sysFile->file().path);
    return sysWritten;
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
    // The system track's own file depends on nothing that follows: it is written while the microphone is
    // aligned and cleaned, so that its encoding and its flush to disk overlap that work instead of adding to
    // the finish. (The tracks are not moved meanwhile: the cleaned microphone replaces the old one.)
    std::optional<BackgroundFile> sysFile;
    if (!audio.sys.empty() && !audio.mic.empty())
        sysFile.emplace(planFile(channelPath(outPath, "sys"), audio.sys, {}, levelsOfPair(audio.sys, {}).a),
                        rate);
    if (!audio.sys.empty()) {
        alignMicRate(audio);
        if (wantEchoCancel) cancelEcho(audio, rate, enhancedEcho);
    }
    const PairLevels levels = levelsOfPair(audio.sys, audio.mic);
    logLevels("sys", levels.a);
    logLevels("mic", levels.b);
    return writeFiles(audio, levels, rate, outPath, sysFile ? &*sysFile : nullptr);
}

}  // namespace lumra
