#include "capture/finish_pipeline.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "audio/resampler.h"
#include "audio/sample_utils.h"
#include "audio/streaming_canceller.h"
#include "audio/wav.h"
#include "core/format.h"
#include "core/log.h"

namespace lumra {

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 16;  // samples per read while scanning and writing

// What no sound server delivers: a sample beyond ±64 (+36 dBFS) is damage, like one that is not a finite
// number (a filter that blew up has been seen to deliver 3.5e34).
constexpr float kMaxSampleMagnitude = 64.0f;

bool usable(float x) {
    return std::isfinite(x) && std::fabs(x) <= kMaxSampleMagnitude;
}

// A track whose unusable samples read as silence: one would otherwise make the peak infinite or absurd (a
// whole file normalised to silence) or the canceller's energy check fail. Once a scan of the whole track has
// found none, reads no longer look.
class FiniteSource final : public SampleSource {
  public:
    // Set by the scan: the track holds none.
    using Clean = std::shared_ptr<std::atomic<bool>>;
    FiniteSource(std::unique_ptr<SampleSource> inner, Clean clean)
        : inner_(std::move(inner)), clean_(std::move(clean)) {}
    int64_t size() const override { return inner_->size(); }
    void read(int64_t first, std::span<float> out) override {
        inner_->read(first, out);
        if (clean_->load(std::memory_order_relaxed)) return;
        for (float& x : out) x = usable(x) ? x : 0.0f;
    }
    std::unique_ptr<SampleSource> clone() const override {
        return std::make_unique<FiniteSource>(inner_->clone(), clean_);
    }

  private:
    std::unique_ptr<SampleSource> inner_;
    Clean clean_;
};

// How many samples of a raw track are unusable; also the levels of what they read as, when asked.
std::size_t scanNonFinite(SampleSource& track, std::vector<float>& buffer, Levels* levels = nullptr) {
    std::size_t count = 0;
    PairLevelsAccumulator accumulated;
    forEachBlock(track, buffer, [&](std::span<const float> block) {
        for (float x : block) count += usable(x) ? 0 : 1;
        if (!levels) return;
        const std::span<float> finite(buffer.data(), block.size());
        for (float& x : finite) x = usable(x) ? x : 0.0f;
        accumulated.add(finite, {});
    });
    if (levels) *levels = accumulated.levels().a;
    return count;
}

// Reads the system track alongside blocks of another track, from sample 0 on: for each block, the system
// samples of the same stretch (fewer, or none, where the system track has ended).
class SysAlongside {
  public:
    explicit SysAlongside(SampleSource& sys) : sys_(sys) {}
    std::span<const float> next(std::size_t n) {
        const int64_t end = std::min(sys_.size(), position_ + static_cast<int64_t>(n));
        const auto count = static_cast<std::size_t>(std::max<int64_t>(0, end - position_));
        buffer_.resize(count);
        sys_.read(position_, buffer_);
        position_ += static_cast<int64_t>(n);
        return buffer_;
    }
    // The rest of the system track, beyond the other one's end, a block at a time.
    template <class Use>
    void rest(Use use) {
        while (position_ < sys_.size()) use(next(kBlock));
    }

  private:
    SampleSource& sys_;
    int64_t position_ = 0;
    std::vector<float> buffer_;
};

// The levels of the system track, the microphone track given in blocks, and their sum.
class LevelsAlongside {
  public:
    explicit LevelsAlongside(SampleSource& sys) : sys_(sys) {}
    void add(std::span<const float> mic) { levels_.add(sys_.next(mic.size()), mic); }
    PairLevels finish() {
        sys_.rest([this](std::span<const float> sys) { levels_.add(sys, {}); });
        return levels_.levels();
    }

  private:
    SysAlongside sys_;
    PairLevelsAccumulator levels_;
};

PairLevels levelsOf(SampleSource& sys, SampleSource& mic) {
    std::unique_ptr<SampleSource> sysReader = sys.clone();
    LevelsAlongside levels(*sysReader);
    std::vector<float> buffer(kBlock);
    forEachBlock(mic, buffer, [&levels](std::span<const float> block) { levels.add(block); });
    return levels.finish();
}

void logLevels(const char* label, const Levels& levels) {
    logErr(formatString("%s: %d frames, peak %.3f, clip %.1f%%", label, static_cast<int>(levels.count),
                        static_cast<double>(levels.peak), static_cast<double>(levels.clipPct())));
}

// One file to write: where, how long, its normalisation and the line that goes with it.
struct PlannedFile {
    std::string path;
    std::size_t count = 0;
    std::optional<float> gain;
    std::string normalizeLine;  // empty when the normalisation says nothing
};

PlannedFile planFile(std::string path, const Levels& levels) {
    Normalization n = normalizationFor(levels.peak, kNormalizeTarget, kNormalizeMaxGain, kNormalizeMinPeak);
    return {std::move(path), levels.count, n.gain, std::move(n.line)};
}

// A planned file being written a block at a time, its normalisation applied on the way.
class FileWriter {
  public:
    explicit FileWriter(const PlannedFile& file, double rate)
        : file_(file), writer_(WavWriter::create(file.path, file.count, rate)) {}
    void append(std::span<const float> samples) {
        if (!writer_.ok()) return;
        if (!file_.gain) {
            writer_.value().append(samples);
            return;
        }
        scaled_.resize(samples.size());
        const float g = *file_.gain;
        for (std::size_t i = 0; i < samples.size(); ++i) scaled_[i] = applyGain(samples[i], g);
        writer_.value().append(scaled_);
    }
    Outcome<Nothing> commit() {
        Outcome<Nothing> done =
            writer_.ok() ? writer_.value().commit() : Outcome<Nothing>::failure(writer_.error());
        if (!done.ok())
            return Outcome<Nothing>::failure("could not write " + file_.path + ": " + done.error());
        return done;
    }

  private:
    const PlannedFile& file_;
    Outcome<WavWriter> writer_;
    std::vector<float> scaled_;
};

// Work on a thread of its own while the finish goes on (done at once, on this thread, if no thread could be
// had).
template <class T>
class Background {
  public:
    explicit Background(std::function<T()> work) : work_(std::move(work)) {
        try {
            done_ = std::async(std::launch::async, work_);
        } catch (const std::system_error&) {
            std::promise<T> now;
            now.set_value(work_());
            done_ = now.get_future();
        }
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    // Waits for the result. Once.
    T get() { return done_.get(); }

  private:
    std::function<T()> work_;
    std::future<T> done_;  // last: its destruction waits for the thread, which uses work_
};

// Blocks handed on to a consumer on a thread of its own, a few at a time, so that writing a file overlaps the
// work that makes its samples (to the consumer directly, on the producer's thread, if no thread could be
// had).
class BlockPipe {
  public:
    explicit BlockPipe(SampleSink consume) : consume_(std::move(consume)) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // push() hands the blocks on itself.
        }
    }
    ~BlockPipe() { close(); }
    BlockPipe(const BlockPipe&) = delete;
    BlockPipe& operator=(const BlockPipe&) = delete;

    void push(std::span<const float> block) {
        if (!thread_.joinable()) return consume_(block);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queued_.size() < kQueued; });
        std::vector<float> copy;
        if (!spare_.empty()) {
            copy = std::move(spare_.back());
            spare_.pop_back();
        }
        copy.assign(block.begin(), block.end());
        queued_.push_back(std::move(copy));
        changed_.notify_all();
    }
    // Once everything pushed has been consumed.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

  private:
    static constexpr std::size_t kQueued = 4;
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return closed_ || !queued_.empty(); });
            if (queued_.empty()) return;
            std::vector<float> block = std::move(queued_.front());
            queued_.pop_front();
            changed_.notify_all();
            lock.unlock();
            consume_(block);
            lock.lock();
            spare_.push_back(std::move(block));
        }
    }

    SampleSink consume_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<float>> queued_;
    std::vector<std::vector<float>> spare_;  // blocks consumed, their memory kept for the next ones
    bool closed_ = false;
    std::thread thread_;
};

void logNormalization(const PlannedFile& file) {
    if (!file.normalizeLine.empty()) logErr(file.normalizeLine);
}

// The mix (the element-wise sum, as long as the longer track, which alone makes up the rest), from the final
// microphone track given block by block.
class MixWriter {
  public:
    MixWriter(std::unique_ptr<SampleSource> sys, const PlannedFile& mix, double rate)
        : sysTrack_(std::move(sys)), sys_(*sysTrack_), mix_(mix, rate) {}
    void add(std::span<const float> mic) {
        const std::span<const float> sys = sys_.next(mic.size());
        sum_.assign(mic.begin(), mic.end());
        for (std::size_t i = 0; i < sys.size(); ++i) sum_[i] = sys[i] + mic[i];
        mix_.append(sum_);
    }
    // The mix's rest, where only the system track goes on; then the file to its place.
    Outcome<Nothing> commit() {
        sys_.rest([this](std::span<const float> sys) { mix_.append(sys); });
        return mix_.commit();
    }

  private:
    std::unique_ptr<SampleSource> sysTrack_;
    SysAlongside sys_;
    FileWriter mix_;
    std::vector<float> sum_;
};

// A planned file written from a track, block by block.
Outcome<Nothing> writeTrack(const PlannedFile& file, SampleSource& track, double rate) {
    FileWriter writer(file, rate);
    std::vector<float> buffer(kBlock);
    forEachBlock(track, buffer, [&writer](std::span<const float> block) { writer.append(block); });
    return writer.commit();
}

}  // namespace

double outputRate(std::size_t sysSamples, double sysRate, double micRate) {
    if (sysSamples > 0) return sysRate > 0 ? sysRate : kFallbackRate;
    return micRate > 0 ? micRate : kFallbackRate;
}

Outcome<Nothing> runFinishPipeline(CapturedAudio audio, const std::string& outPath, bool wantEchoCancel,
                                   bool enhancedEcho) {
    return runFinishPipeline({std::make_unique<SpanSource>(audio.sys),
                              std::make_unique<SpanSource>(audio.mic), audio.sysRate, audio.micRate},
                             outPath, wantEchoCancel, enhancedEcho);
}

Outcome<Nothing> runFinishPipeline(RecordedTracks tracks, const std::string& outPath, bool wantEchoCancel,
                                   bool enhancedEcho) {
    using Result = Outcome<Nothing>;
    const int64_t sysLength = tracks.sys->size();
    // No file is better than an empty one that looks like a recording: the caller learns why.
    if (sysLength == 0 && tracks.mic->size() == 0) return Result::failure(kNothingRecorded);
    const double rate = outputRate(static_cast<std::size_t>(sysLength), tracks.sysRate, tracks.micRate);
    const bool both = sysLength > 0 && tracks.mic->size() > 0;

    // The tracks read as silence where a sample is not a finite number; how many there are, and the system
    // track's levels for its own file, come from scans that run alongside the canceller.
    std::unique_ptr<SampleSource> rawSys = tracks.sys->clone(), rawMic = tracks.mic->clone();
    const FiniteSource::Clean sysClean = std::make_shared<std::atomic<bool>>(false),
                              micClean = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<SampleSource> sys = std::make_unique<FiniteSource>(std::move(tracks.sys), sysClean);
    std::unique_ptr<SampleSource> mic = std::make_unique<FiniteSource>(std::move(tracks.mic), micClean);
    Background<std::size_t> micNonFinite([&rawMic, &micClean] {
        std::vector<float> buffer(kBlock);
        const std::size_t count = scanNonFinite(*rawMic, buffer);
        if (count == 0) micClean->store(true);
        return count;
    });
    // The system track's own file depends on nothing that follows: it is written while the microphone is
    // cleaned, so that its encoding and its flush to disk overlap that work instead of adding to the finish.
    struct SysScan {
        std::size_t nonFinite = 0;
        PlannedFile file;
    };
    std::promise<SysScan> sysScanned;
    std::future<SysScan> sysScan = sysScanned.get_future();
    std::unique_ptr<SampleSource> sysForFile = sys->clone();
    Background<Outcome<Nothing>> sysFile([&]() -> Outcome<Nothing> {
        std::vector<float> buffer(kBlock);
        Levels levels;
        SysScan scan{scanNonFinite(*rawSys, buffer, &levels), planFile(channelPath(outPath, "sys"), levels)};
        if (scan.nonFinite == 0) sysClean->store(true);
        const PlannedFile file = scan.file;
        sysScanned.set_value(std::move(scan));
        return both ? writeTrack(file, *sysForFile, rate) : succeeded();
    });

    // The microphone at the system track's rate, which the files and the canceller use.
    if (both && tracks.micRate > 0 && tracks.sysRate > 0 &&
        std::abs(tracks.micRate - tracks.sysRate) > kResampleThresholdHz) {
        logErr(formatString("resampling mic %lldHz → %lldHz", static_cast<long long>(tracks.micRate),
                            static_cast<long long>(tracks.sysRate)));
        mic = ResampledSource::create(std::move(mic), tracks.micRate, tracks.sysRate);
        if (!mic) return Result::failure("cannot convert the microphone track to the system audio's rate");
    }

    // The cleaned microphone's levels come from the canceller's first pass, its files from the replay.
    std::unique_ptr<StreamingEchoCanceller> canceller;
    if (both && wantEchoCancel) canceller = enhancedEcho ? makeEnhancedCanceller() : makeDefaultCanceller();
    bool cleaned = false;
    PairLevels levels;
    if (canceller) {
        std::unique_ptr<SampleSource> sysReader = sys->clone();
        LevelsAlongside cleanedLevels(*sysReader);
        {
            BlockPipe toLevels([&cleanedLevels](std::span<const float> block) { cleanedLevels.add(block); });
            cleaned = canceller->analyse(*mic, *sys, rate,
                                         [&toLevels](std::span<const float> block) { toLevels.push(block); });
        }
        if (cleaned) levels = cleanedLevels.finish();
        logErr(formatString("echo cancellation applied (%lld frames)", static_cast<long long>(mic->size())));
    }
    if (!cleaned) levels = levelsOf(*sys, *mic);
    const SysScan sysScanDone = sysScan.get();
    const std::size_t nonFiniteSys = sysScanDone.nonFinite, nonFiniteMic = micNonFinite.get();
    if (nonFiniteSys + nonFiniteMic > 0)
        logErr(
            formatString("[WARN] %zu samples of the system audio and %zu of the microphone were not finite "
                         "numbers or beyond ±64; they are silence in the files",
                         nonFiniteSys, nonFiniteMic));
    logLevels("sys", levels.a);
    logLevels("mic", levels.b);

    const PlannedFile mix = planFile(outPath, levels.sum);
    const std::optional<PlannedFile> micFile =
        both ? std::optional(planFile(channelPath(outPath, "mic"), levels.b)) : std::nullopt;
    MixWriter mixWriter(sys->clone(), mix, rate);
    std::optional<FileWriter> micWriter;
    if (micFile) micWriter.emplace(*micFile, rate);
    {
        BlockPipe toMix([&mixWriter](std::span<const float> block) { mixWriter.add(block); });
        BlockPipe toMic([&micWriter](std::span<const float> block) {
            if (micWriter) micWriter->append(block);
        });
        const SampleSink toFiles = [&](std::span<const float> block) {
            toMix.push(block);
            toMic.push(block);
        };
        if (cleaned) {
            canceller->replay(*mic, *sys, toFiles);
        } else {
            std::vector<float> buffer(kBlock);
            forEachBlock(*mic, buffer, toFiles);
        }
    }
    const Result mixWritten = mixWriter.commit();
    const Result sysWritten = sysFile.get();
    if (!micFile) {
        logNormalization(mix);
        if (mixWritten.ok())
            logErr(formatString("wrote %lld frames @ %lldHz → %s", static_cast<long long>(mix.count),
                                static_cast<long long>(rate), mix.path.c_str()));
        return mixWritten;
    }
    const Result micWritten = micWriter->commit();
    logNormalization(mix);
    if (!mixWritten.ok()) return mixWritten;
    logErr(formatString("wrote %lld frames @ %lldHz → %s", static_cast<long long>(mix.count),
                        static_cast<long long>(rate), mix.path.c_str()));
    logNormalization(*micFile);
    logNormalization(sysScanDone.file);
    if (!micWritten.ok()) return micWritten;
    if (!sysWritten.ok()) return sysWritten;
    logErr("wrote channels → " + micFile->path + " + " + sysScanDone.file.path);
    return sysWritten;
}

}  // namespace lumra
