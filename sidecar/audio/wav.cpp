// RIFF/WAVE reading and writing. All integers in the file are little-endian.
#include "audio/wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/large_buffer.h"
#include "core/log.h"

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

int16_t toPcm16(float s) {
    // A NaN does not compare below 1.0 and so takes the full-scale branch.
    if (s < 1.0f) return static_cast<int16_t>((s > -1.0f ? s : -1.0f) * kWriteScale);
    return static_cast<int16_t>(kWriteScale);
}

std::string encode(std::span<const float> samples, uint32_t rate) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string out = largeByteBuffer(kHeaderBytes + dataBytes);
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
    size_t at = out.size();
    out.resize(at + dataBytes);
    for (float s : samples) {
        uint16_t v = static_cast<uint16_t>(toPcm16(s));
        out[at++] = static_cast<char>(v & 0xff);
        out[at++] = static_cast<char>(v >> 8);
    }
    return out;
}

bool writeAll(int fd, const std::string& bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// A name in the target's directory that no other writer (thread or process) uses at the same time.
std::string tempPathFor(const std::string& to) {
    static std::atomic<unsigned> counter{0};
    return to + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// Replaces `to` atomically: the target is either the complete new file or untouched.
void replaceFile(const std::string& to, const std::string& bytes) {
    const std::string tmp = tempPathFor(to);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return;
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), to.c_str()) != 0) ::unlink(tmp.c_str());
}

std::optional<std::string> readFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::string bytes = largeByteBuffer(sized ? static_cast<size_t>(st.st_size) : 0);
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace

void writeWav16(std::span<const float> samples, double sampleRate, const std::string& to) {
    if (!(sampleRate >= 0.0 && sampleRate < kMaxRate)) {
        logErr("[WARN] not writing " + to + ": sample rate cannot be stored in a WAV header");
        return;
    }
    if (samples.size() > kMaxSamples) {
        logErr("[WARN] not writing " + to + ": too many samples for a WAV file");
        return;
    }
    replaceFile(to, encode(samples, static_cast<uint32_t>(sampleRate)));
}

std::optional<WavData> readWav16(const std::string& path) {
    std::optional<std::string> file = readFile(path);
    if (!file || file->size() <= kHeaderBytes || file->compare(0, 4, "RIFF") != 0) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file->data());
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
