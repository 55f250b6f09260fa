// RIFF/WAVE reading and writing. All integers in the file are little-endian.
#include "audio/wav.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "core/large_buffer.h"

namespace lumra {

namespace {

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

void put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

uint16_t get16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// -1..1, a NaN becoming full scale (it does not compare below 1.0).
float limitToFullScale(float s) {
    const float low = s > -1.0f ? s : -1.0f;
    return s < 1.0f ? low : 1.0f;
}

uint16_t littleEndian(uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) return v;
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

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

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Header, then the samples encoded a block at a time: a recording's full byte image would be hundreds of
// megabytes of fresh memory, which costs more to fault in than to write.
bool writeWav(int fd, std::size_t count, const SampleBlockSource& source, uint32_t rate) {
    const std::string head = header(count, rate);
    if (!writeAll(fd, head.data(), head.size())) return false;
    // Small enough for the samples and their encoding to stay in the cache between the two steps.
    constexpr size_t kBlockSamples = 1 << 15;
    const size_t blockSamples = std::min(kBlockSamples, count);
    std::vector<float> samples(blockSamples);
    std::vector<uint16_t> block(blockSamples);
    // The disk starts on what is written every few megabytes, instead of taking it all at the closing flush.
    constexpr off_t kWritebackStep = off_t{8} << 20;
    off_t written = static_cast<off_t>(head.size());
    off_t handedToDisk = 0;
    for (size_t first = 0; first < count; first += kBlockSamples) {
        const size_t n = std::min(kBlockSamples, count - first);
        source(first, std::span<float>(samples.data(), n));
        // Limited first, then converted: as two loops without branches, both vectorise.
        for (size_t i = 0; i < n; ++i) samples[i] = limitToFullScale(samples[i]);
        for (size_t i = 0; i < n; ++i)
            block[i] = littleEndian(static_cast<uint16_t>(static_cast<int16_t>(samples[i] * kWriteScale)));
        if (!writeAll(fd, reinterpret_cast<const char*>(block.data()), 2 * n)) return false;
        written += static_cast<off_t>(2 * n);
        if (written - handedToDisk >= kWritebackStep) {
            // Only a start: whether the data reached the disk is what the closing fsync reports.
            (void)::sync_file_range(fd, handedToDisk, written - handedToDisk, SYNC_FILE_RANGE_WRITE);
            handedToDisk = written;
        }
    }
    return true;
}

// A name in the target's directory that no other writer (thread or process) uses at the same time.
std::string tempPathFor(const std::string& to) {
    static std::atomic<unsigned> counter{0};
    return to + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

Outcome<Nothing> systemFailure(const std::string& what) {
    return Outcome<Nothing>::failure(what + ": " + std::strerror(errno));
}

// Writes through a temporary file renamed over `to`: the target is either the complete new file or untouched.
Outcome<Nothing> replaceWithWav(const std::string& to, std::size_t count, const SampleBlockSource& source,
                                uint32_t rate) {
    const std::string tmp = tempPathFor(to);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return systemFailure("cannot create " + tmp);
    Outcome<Nothing> written = succeeded();
    if (!writeWav(fd, count, source, rate)) {
        written = systemFailure("cannot write " + tmp);
    } else if (::fsync(fd) != 0) {
        written = systemFailure("cannot flush " + tmp);
    }
    if (::close(fd) != 0 && written.ok()) written = systemFailure("cannot close " + tmp);
    if (written.ok() && ::rename(tmp.c_str(), to.c_str()) != 0)
        written = systemFailure("cannot rename " + tmp);
    if (!written.ok()) {
        ::unlink(tmp.c_str());
        return written;
    }
    return syncParentDirectory(to);
}

// A whole file's bytes: mapped when it is a regular file (no copy, no fresh memory), else read.
class FileBytes {
  public:
    // Only regular files: a FIFO or a device (/dev/zero) could block for ever or never end. Opened without
    // blocking so that a FIFO is refused at once. The mapping is not populated up front: only the pages the
    // reader touches are read, so a huge sparse file costs no memory of its own.
    static std::optional<FileBytes> load(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return std::nullopt;
        FileBytes f;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return std::nullopt;
        }
        if (st.st_size > 0) {
            void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                ::madvise(p, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL);
                f.mapped_ = p;
                f.size_ = static_cast<size_t>(st.st_size);
                ::close(fd);
                return f;
            }
        }
        const bool ok = readAll(fd, f.copy_, static_cast<size_t>(st.st_size));
        ::close(fd);
        if (!ok) return std::nullopt;
        f.size_ = f.copy_.size();
        return f;
    }

    FileBytes(FileBytes&& other) noexcept
        : mapped_(std::exchange(other.mapped_, nullptr)), size_(other.size_), copy_(std::move(other.copy_)) {}
    FileBytes& operator=(FileBytes&&) = delete;
    ~FileBytes() {
        if (mapped_) ::munmap(mapped_, size_);
    }

    const unsigned char* data() const {
        return static_cast<const unsigned char*>(mapped_ ? mapped_ : static_cast<const void*>(copy_.data()));
    }
    size_t size() const { return size_; }

  private:
    FileBytes() = default;

    // At most `limit` bytes: the size the file had when it was opened.
    static bool readAll(int fd, std::string& out, size_t limit) {
        char buf[1 << 16];
        while (out.size() < limit) {
            ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            out.append(buf, static_cast<size_t>(n));
        }
        return true;
    }

    void* mapped_ = nullptr;
    size_t size_ = 0;
    std::string copy_;
};

}  // namespace

Outcome<Nothing> writeWav16(std::span<const float> samples, double sampleRate, const std::string& to) {
    return writeWav16(
        samples.size(),
        [samples](size_t first, std::span<float> out) {
            std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(first), out.size(), out.begin());
        },
        sampleRate, to);
}

Outcome<Nothing> writeWav16(std::size_t count, const SampleBlockSource& source, double sampleRate,
                            const std::string& to) {
    if (!(sampleRate >= 0.0 && sampleRate < kMaxRate))
        return Outcome<Nothing>::failure("sample rate cannot be stored in a WAV header");
    if (count > kMaxSamples) return Outcome<Nothing>::failure("too many samples for a WAV file");
    return replaceWithWav(to, count, source, static_cast<uint32_t>(sampleRate));
}

Outcome<Nothing> syncParentDirectory(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return systemFailure("cannot open " + dir);
    const bool synced = ::fsync(fd) == 0;
    Outcome<Nothing> result = synced ? succeeded() : systemFailure("cannot flush " + dir);
    ::close(fd);
    return result;
}

std::optional<WavData> readWav16(const std::string& path) {
    std::optional<FileBytes> file = FileBytes::load(path);
    if (!file || file->size() <= kHeaderBytes || std::memcmp(file->data(), "RIFF", 4) != 0)
        return std::nullopt;
    const unsigned char* bytes = file->data();
    const uint64_t length = file->size();

    uint32_t channels = 1;
    uint32_t bits = kBitsPerSample;
    double rate = kDefaultRate;
    bool haveData = false;
    uint64_t dataOffset = 0;
    uint64_t dataSize = 0;

    uint64_t offset = 12;
    while (offset + 8 <= length) {
        const unsigned char* id = bytes + offset;
        const uint64_t size = get32(bytes + offset + 4);
        const uint64_t body = offset + 8;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (body + kFmtFieldsEnd > length) return std::nullopt;
            channels = get16(bytes + body + 2);
            rate = static_cast<double>(get32(bytes + body + 4));
            bits = get16(bytes + body + 14);
        } else if (std::memcmp(id, "data", 4) == 0) {
            haveData = true;
            dataOffset = body;
            dataSize = std::min(size, length - body);
        }
        offset = body + size + (size & 1);  // odd-sized chunks are followed by a pad byte
    }
    if (!haveData || bits != kBitsPerSample || channels < 1) return std::nullopt;

    const uint64_t frames = (dataSize / 2) / channels;
    const float perChannel = 1.0f / static_cast<float>(channels);
    WavData out;
    out.rate = rate;
    out.samples = zeroedLargeBuffer(frames);
    const unsigned char* p = bytes + dataOffset;
    if (channels == 1) {
        // The general loop below gives (0 + s / 32768) * 1 = s / 32768 exactly; this form vectorises.
        float* dst = out.samples.data();
        for (uint64_t f = 0; f < frames; ++f)
            dst[f] = static_cast<float>(static_cast<int16_t>(get16(p + 2 * f))) / kReadScale;
        return out;
    }
    for (uint64_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (uint32_t c = 0; c < channels; ++c, p += 2) sum += static_cast<int16_t>(get16(p)) / kReadScale;
        out.samples[f] = sum * perChannel;
    }
    return out;
}

std::string channelPath(const std::string& base, const std::string& label) {
    const std::string suffix = ".wav";
    const bool hasSuffix =
        base.size() >= suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0;
    return (hasSuffix ? base.substr(0, base.size() - suffix.size()) : base) + "." + label + ".wav";
}

}  // namespace lumra
