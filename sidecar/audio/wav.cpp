// RIFF/WAVE reading and writing. All integers in the file are little-endian.
#include "audio/wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "core/file_reader.h"
#include "core/large_buffer.h"

namespace lumra {

namespace {

// The fixed layout written here: 12 bytes of RIFF header, 8 + 16 of fmt chunk, 8 of data chunk
// header, 12 + 24 + 8 = 44.
constexpr size_t kHeaderBytes = 44;
constexpr uint32_t kFmtChunkBytes = 16;
constexpr uint16_t kPcmFormat = 1;
constexpr uint16_t kBitsPerSample = 16;
constexpr double kDefaultRate = 48000.0;
constexpr float kWriteScale = 32767.0f;  // full scale written: +/-32767, never -32768
constexpr float kReadScale = 32768.0f;
constexpr size_t kFmtFieldsEnd =
    16;  // channel count, rate and bit depth lie within the fmt body's first 16 bytes
// The RIFF size (36 + data bytes) must fit the 32-bit field.
constexpr uint64_t kMaxSamples = (std::numeric_limits<uint32_t>::max() - (kHeaderBytes - 8)) / 2;
constexpr double kMaxRate = 2147483648.0;  // 2^31: the byte rate (rate * 2) must fit 32 bits
// Small enough for the samples and their encoding to stay in the cache between the two steps.
constexpr size_t kBlockSamples = 1 << 15;
// The disk starts on what is written every few megabytes, instead of taking it all at the closing flush.
constexpr long long kWritebackStep = 8ll << 20;

// Low byte first, so the string holds little-endian bytes whatever the host's order; put32 does
// the same for four bytes.
void put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

// Assembles little-endian bytes into a value: bytes 0x34 0x12 give 0x1234.
uint16_t get16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// -1..1, a NaN becoming full scale (it does not compare below 1.0).
float limitToFullScale(float s) {
    // NaN fails both comparisons: low becomes -1, then s < 1 is false, so 1.0 is returned; 1.5
    // gives 1.0, -2 gives -1.
    const float low = s > -1.0f ? s : -1.0f;
    return s < 1.0f ? low : 1.0f;
}

// Swaps only on big-endian hosts, so the raw bytes of encoded_ are already in file order.
uint16_t littleEndian(uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) return v;
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

// For 48000 samples at 48000 Hz: data 96000 bytes, RIFF size 36 + 96000 = 96036, byte rate 96000,
// block align 2; create() has already bounded count and rate so none of these casts wrap.
std::string header(size_t sampleCount, uint32_t rate) {
    const auto dataBytes = static_cast<uint32_t>(sampleCount * 2);
    std::string out;
    out.append("RIFF");
    put32(out, static_cast<uint32_t>(kHeaderBytes - 8) + dataBytes);
    out.append("WAVE");
    out.append("fmt ");
    put32(out, kFmtChunkBytes);
    put16(out, kPcmFormat);
    put16(out, 1);
    put32(out, rate);
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, kBitsPerSample);
    out.append("data");
    put32(out, dataBytes);
    return out;
}

// Loops over short writes and retries on EINTR; a write of zero bytes sets ENOSPC so that
// systemError still has a reason to report.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A name in the target's directory that no other writer (thread or process) uses at the same time.
std::string tempPathFor(const std::string& to) {
    // The pid separates processes and the atomic counter separates threads and successive writers
    // in one process; create() opens with O_EXCL, so a leftover file of the same name makes it
    // fail instead of being reused.
    static std::atomic<unsigned> counter{0};
    return to + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// Reads errno, so it has to be called straight after the failing call, before anything else can
// change errno.
std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A device, a FIFO or a folder at the path is never replaced by a file (or written to).
Outcome<Nothing> replaceableAt(const std::string& to) {
    // A failed stat (nothing at the path yet) counts as replaceable; only something that exists
    // and is not a regular file refuses. stat follows symlinks, so the link's target is judged.
    struct stat st {};
    if (::stat(to.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return Outcome<Nothing>::failure(to + " is not a regular file");
    return succeeded();
}

// The data chunk's frames, decoded as they are read.
class WavSource final : public SampleSource {
  public:
    WavSource(std::shared_ptr<const FileHandle> file, uint64_t dataOffset, int64_t frames, uint32_t channels)
        : file_(std::move(file)), dataOffset_(dataOffset), frames_(frames), channels_(channels) {}

    int64_t size() const override { return frames_; }

    // Positions outside 0..frames_ read as silence. With frames_ = 100 and 30 samples: first = -10
    // gives begin 10, end 30, zeroing out[0..10) and reading frames 0..19; first = 90 gives begin
    // 0, end 10, zeroing out[10..30).
    void read(int64_t first, std::span<float> out) override {
        const auto n = static_cast<int64_t>(out.size());
        const int64_t begin = std::clamp<int64_t>(-first, 0, n);
        const int64_t end = std::clamp<int64_t>(frames_ - first, begin, n);
        std::fill(out.begin(), out.begin() + begin, 0.0f);
        std::fill(out.begin() + end, out.end(), 0.0f);
        const size_t frameBytes = 2 * size_t{channels_};
        // Reads at most kBlockSamples frames at a time, so bytes_ never exceeds one block however
        // long the request.
        for (int64_t i = begin; i < end;) {
            const int64_t count = std::min<int64_t>(end - i, kBlockSamples);
            bytes_.resize(static_cast<size_t>(count) * frameBytes);
            const size_t got = file_->readAt(dataOffset_ + static_cast<uint64_t>(first + i) * frameBytes,
                                             bytes_.data(), bytes_.size());
            // Bytes the file no longer has (it was cut short meanwhile) read as silence.
            std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(got), bytes_.end(), 0);
            decode(bytes_.data(), out.data() + i, count);
            i += count;
        }
    }

    // The copy shares the file handle but gets its own bytes_ buffer; read() writes into bytes_,
    // so one WavSource serves one reader at a time.
    std::unique_ptr<SampleSource> clone() const override {
        return std::make_unique<WavSource>(file_, dataOffset_, frames_, channels_);
    }

  private:
    // p steps through interleaved frames; each frame's channels are averaged into one mono sample.
    void decode(const unsigned char* p, float* dst, int64_t count) const {
        if (channels_ == 1) {
            // The general loop below gives (0 + s / 32768) * 1 = s / 32768 exactly; this form vectorises.
            for (int64_t f = 0; f < count; ++f)
                dst[f] = static_cast<float>(static_cast<int16_t>(get16(p + 2 * f))) / kReadScale;
            return;
        }
        const float perChannel = 1.0f / static_cast<float>(channels_);
        for (int64_t f = 0; f < count; ++f) {
            float sum = 0.0f;
            for (uint32_t c = 0; c < channels_; ++c, p += 2)
                sum += static_cast<int16_t>(get16(p)) / kReadScale;
            dst[f] = sum * perChannel;
        }
    }

    std::shared_ptr<const FileHandle> file_;
    uint64_t dataOffset_;
    int64_t frames_;
    uint32_t channels_;
    std::vector<unsigned char> bytes_;  // one block of the file
};

}  // namespace

WavWriter::WavWriter(std::string to, std::string tmp, int fd, std::size_t count)
    : to_(std::move(to)), tmp_(std::move(tmp)), fd_(fd), count_(count) {}

// fd_ is exchanged to -1 so that the moved-from writer's destructor neither closes the descriptor
// nor removes the temporary file.
WavWriter::WavWriter(WavWriter&& other) noexcept
    : to_(std::move(other.to_)),
      tmp_(std::move(other.tmp_)),
      fd_(std::exchange(other.fd_, -1)),
      count_(other.count_),
      appended_(other.appended_),
      error_(std::move(other.error_)),
      written_(other.written_),
      handedToDisk_(other.handedToDisk_) {}

// fd_ is still open only when commit() never ran, so the temporary file is discarded.
WavWriter::~WavWriter() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(tmp_.c_str());
}

// Rate and count are checked before anything touches the file system; the negated form also
// rejects a NaN rate.
Outcome<WavWriter> WavWriter::create(const std::string& to, std::size_t count, double sampleRate) {
    using Result = Outcome<WavWriter>;
    if (!(sampleRate >= 0.0 && sampleRate < kMaxRate))
        return Result::failure("sample rate cannot be stored in a WAV header");
    if (count > kMaxSamples) return Result::failure("too many samples for a WAV file");
    if (auto replaceable = replaceableAt(to); !replaceable.ok()) return Result::failure(replaceable.error());
    std::string tmp = tempPathFor(to);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Result::failure(systemError("cannot create " + tmp));
    WavWriter writer(to, std::move(tmp), fd, count);
    const std::string head = header(count, static_cast<uint32_t>(sampleRate));
    // A failed header write is kept in error_ instead of returned; appends then do nothing and
    // commit() reports it.
    if (!writeAll(fd, head.data(), head.size())) writer.error_ = systemError("cannot write " + writer.tmp_);
    writer.written_ = static_cast<long long>(head.size());
    return Result::success(std::move(writer));
}

void WavWriter::append(std::span<const float> samples) {
    // Counted before the error check, so the tally stays exact even after a write failed.
    appended_ += samples.size();
    if (!error_.empty()) return;
    for (size_t first = 0; first < samples.size(); first += kBlockSamples) {
        const size_t n = std::min(kBlockSamples, samples.size() - first);
        limited_.resize(n);
        encoded_.resize(n);
        // Limited first, then converted: as two loops without branches, both vectorise.
        for (size_t i = 0; i < n; ++i) limited_[i] = limitToFullScale(samples[first + i]);
        for (size_t i = 0; i < n; ++i)
            encoded_[i] =
                littleEndian(static_cast<uint16_t>(static_cast<int16_t>(limited_[i] * kWriteScale)));
        if (!writeAll(fd_, reinterpret_cast<const char*>(encoded_.data()), 2 * n)) {
            error_ = systemError("cannot write " + tmp_);
            return;
        }
        written_ += static_cast<long long>(2 * n);
        // Every 8 MiB, that is about 4.2 million samples, write-back is started for the bytes
        // since the previous start.
        if (written_ - handedToDisk_ >= kWritebackStep) {
            // Only a start: whether the data reached the disk is what the closing fsync reports.
            (void)::sync_file_range(fd_, handedToDisk_, written_ - handedToDisk_, SYNC_FILE_RANGE_WRITE);
            handedToDisk_ = written_;
        }
    }
}

Outcome<Nothing> WavWriter::commit() {
    // A second commit() finds fd_ already -1 and fails.
    if (fd_ < 0) return Outcome<Nothing>::failure("cannot write " + to_ + ": already written");
    if (error_.empty() && appended_ != count_)
        error_ = "cannot write " + tmp_ + ": " + std::to_string(appended_) + " samples instead of " +
                 std::to_string(count_);
    if (error_.empty() && ::fsync(fd_) != 0) error_ = systemError("cannot flush " + tmp_);
    // Closing is attempted even after an earlier error, and fd_ is cleared either way, so the
    // destructor never closes it again.
    if (::close(fd_) != 0 && error_.empty()) error_ = systemError("cannot close " + tmp_);
    fd_ = -1;
    if (error_.empty()) {
        // Checked again: something may have taken the path's place meanwhile.
        if (auto replaceable = replaceableAt(to_); !replaceable.ok()) error_ = replaceable.error();
    }
    // Rename replaces the target in a single step; until then the path still holds its previous
    // content.
    if (error_.empty() && ::rename(tmp_.c_str(), to_.c_str()) != 0)
        error_ = systemError("cannot rename " + tmp_);
    // On any failure the temporary file is removed here, since the destructor no longer will.
    if (!error_.empty()) {
        ::unlink(tmp_.c_str());
        return Outcome<Nothing>::failure(error_);
    }
    // The directory is flushed so that the rename itself is durable; if this fails, the new file
    // is already in place although failure is returned.
    return syncParentDirectory(to_);
}

Outcome<Nothing> writeWav16(std::span<const float> samples, double sampleRate, const std::string& to) {
    auto writer = WavWriter::create(to, samples.size(), sampleRate);
    if (!writer.ok()) return Outcome<Nothing>::failure(writer.error());
    // The whole span goes in one call; append() splits it into blocks itself.
    writer.value().append(samples);
    return writer.value().commit();
}

Outcome<Nothing> writeWav16(std::size_t count, const SampleBlockSource& source, double sampleRate,
                            const std::string& to) {
    auto writer = WavWriter::create(to, count, sampleRate);
    if (!writer.ok()) return Outcome<Nothing>::failure(writer.error());
    // For count = 40000 the blocks hold 32768 and 7232 samples; count = 0 gives an empty buffer,
    // no loop pass, and a header-only file.
    std::vector<float> block(std::min(kBlockSamples, count));
    for (size_t first = 0; first < count; first += kBlockSamples) {
        const std::span<float> out(block.data(), std::min(kBlockSamples, count - first));
        source(first, out);
        writer.value().append(out);
    }
    return writer.value().commit();
}

Outcome<Nothing> syncParentDirectory(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "a.wav" gives ".", "/a.wav" gives "/", "x/y/a.wav" gives "x/y".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Outcome<Nothing>::failure(systemError("cannot open " + dir));
    const bool synced = ::fsync(fd) == 0;
    Outcome<Nothing> result =
        synced ? succeeded() : Outcome<Nothing>::failure(systemError("cannot flush " + dir));
    ::close(fd);
    return result;
}

std::optional<WavInput> openWav16(const std::string& path) {
    // Only regular files: a FIFO or a device (/dev/zero) could block for ever or never end.
    std::optional<std::shared_ptr<const FileHandle>> file = FileHandle::open(path, nullptr);
    if (!file) return std::nullopt;
    const uint64_t length = (*file)->size();
    FileWindow bytes(*file, 1 << 16);
    const unsigned char* riff = bytes.at(0, 4);
    // bytes.at yields null when the range cannot be read; every such case here means no result.
    if (length <= kHeaderBytes || !riff || std::memcmp(riff, "RIFF", 4) != 0) return std::nullopt;

    // Used when no fmt chunk is found: mono, 16-bit, 48 kHz.
    uint32_t channels = 1;
    uint32_t bits = kBitsPerSample;
    double rate = kDefaultRate;
    bool haveData = false;
    uint64_t dataOffset = 0;
    uint64_t dataSize = 0;

    // Chunks start after the 12-byte RIFF header; the walk stops once fewer than 8 bytes remain.
    // Offsets are 64-bit, so a 32-bit chunk size cannot wrap them. A later fmt or data chunk
    // overrides an earlier one.
    uint64_t offset = 12;
    while (offset + 8 <= length) {
        const unsigned char* chunk = bytes.at(offset, 8);
        if (!chunk) return std::nullopt;
        const bool fmt = std::memcmp(chunk, "fmt ", 4) == 0;
        const bool data = std::memcmp(chunk, "data", 4) == 0;
        const uint64_t size = get32(chunk + 4);
        const uint64_t body = offset + 8;
        if (fmt) {
            const unsigned char* fields = bytes.at(body, kFmtFieldsEnd);
            if (!fields) return std::nullopt;
            // In the fmt body, channels sit at byte 2, rate at 4 and bits per sample at 14.
            channels = get16(fields + 2);
            rate = static_cast<double>(get32(fields + 4));
            bits = get16(fields + 14);
        } else if (data) {
            haveData = true;
            dataOffset = body;
            // Since offset + 8 <= length, body never passes length, so this cannot underflow.
            dataSize = std::min(size, length - body);
        }
        offset = body + size + (size & 1);  // odd-sized chunks are followed by a pad byte
    }
    if (!haveData || bits != kBitsPerSample || channels < 1) return std::nullopt;

    // Trailing bytes that do not make a whole frame are dropped: 9 data bytes in stereo give 4
    // samples, hence 2 frames.
    const auto frames = static_cast<int64_t>((dataSize / 2) / channels);
    return WavInput{std::make_unique<WavSource>(std::move(*file), dataOffset, frames, channels), rate};
}

std::optional<WavData> readWav16(const std::string& path) {
    std::optional<WavInput> input = openWav16(path);
    if (!input) return std::nullopt;
    return WavData{readWhole(*input->samples), input->rate};
}

}  // namespace lumra
