#include "capture/sample_journal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "audio/wav.h"
#include "core/log.h"

namespace lumra {

namespace {

constexpr char kFileMagic[8] = {'L', 'U', 'M', 'R', 'A', 'J', 'N', 'L'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kFlagEchoCancel = 1;
constexpr uint32_t kFlagEnhancedEcho = 2;
constexpr std::size_t kFileHeaderBytes = 24;
constexpr uint32_t kRecordMagic = 0x4C504D53;  // "SMPL"
constexpr uint32_t kPauseMagic = 0x53554150;   // "PAUS"
constexpr uint32_t kResumeMagic = 0x4D534552;  // "RESM"
// A pause mark's value (seconds) beyond this is damage: no recording lasts a year.
constexpr double kMaxMarkSeconds = 366.0 * 24 * 3600;
constexpr std::size_t kRecordHeaderBytes = 32;
// Twice a second: a crash loses at most about half a second, and the disk sees two small writes a second.
constexpr auto kFlushInterval = std::chrono::milliseconds(500);
// Rates a capture stream can have; anything else is a damaged record.
constexpr double kMinRate = 1000.0;
constexpr double kMaxRate = 1000000.0;
// The lead lines up sources that started at most this far apart (the capture session's own limit).
constexpr double kMaxLeadSeconds = 60.0;
// Silence is written in records of this many samples.
constexpr std::size_t kSilenceRecordSamples = 16384;
// A block beyond this (a long silence written at once) is not kept for reuse: a normal one is far smaller.
constexpr std::size_t kKeptBlockBytes = 16u << 20;

struct RecordHeader {
    uint32_t magic;
    uint8_t source;
    uint8_t zero[3];
    uint32_t lead;
    uint32_t count;
    double rate;
    uint32_t checksum;
    uint32_t reserved;
};
static_assert(sizeof(RecordHeader) == kRecordHeaderBytes);

constexpr uint32_t kFnvBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

uint32_t fnv(uint32_t hash, uint32_t word) {
    return (hash ^ word) * kFnvPrime;
}

uint32_t checksumOf(const RecordHeader& h, const void* samples) {
    uint64_t rateBits;
    std::memcpy(&rateBits, &h.rate, sizeof rateBits);
    uint32_t hash =
        fnv(fnv(fnv(fnv(fnv(kFnvBasis, h.source), h.lead), h.count), static_cast<uint32_t>(rateBits)),
            static_cast<uint32_t>(rateBits >> 32));
    const auto* bytes = static_cast<const unsigned char*>(samples);
    for (std::size_t i = 0; i < h.count; ++i) {
        uint32_t word;
        std::memcpy(&word, bytes + 4 * i, sizeof word);
        hash = fnv(hash, word);
    }
    return hash;
}

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A read-only view of a whole regular file.
class MappedFile {
  public:
    static Outcome<MappedFile> open(const std::string& path) {
        using Result = Outcome<MappedFile>;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return Result::failure(systemError("cannot open " + path));
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return Result::failure(path + " is not a regular file");
        }
        MappedFile file;
        file.size_ = static_cast<std::size_t>(st.st_size);
        if (file.size_ > 0) {
            void* p = ::mmap(nullptr, file.size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) {
                const std::string error = systemError("cannot map " + path);
                ::close(fd);
                return Result::failure(error);
            }
            ::madvise(p, file.size_, MADV_SEQUENTIAL);
            // Read ahead at the disk's pace: after a power cut the journal is not in the page cache.
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
            file.data_ = static_cast<const unsigned char*>(p);
        }
        ::close(fd);
        return Result::success(std::move(file));
    }
    MappedFile(MappedFile&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile() {
        if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
    }
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Lets go of the whole pages before `offset`, once they add up to a few megabytes: they have been read
    // and are not looked at again, and a read page would otherwise count against the process's memory as long
    // as the mapping lasts (an hour's journal on top of the tracks made from it).
    void releaseBefore(std::size_t offset) {
        constexpr std::size_t kReleaseStep = std::size_t{64} << 20;
        if (offset < released_ + kReleaseStep) return;
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t end = offset / page * page;
        ::madvise(const_cast<unsigned char*>(data_) + released_, end - released_, MADV_DONTNEED);
        released_ = end;
    }

  private:
    MappedFile() = default;
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t released_ = 0;  // the pages before this offset have been let go
};

bool isMark(const RecordHeader& h) {
    return h.magic == kPauseMagic || h.magic == kResumeMagic;
}

// The record header at `offset` when it is whole and plausible and its samples lie within the file.
std::optional<RecordHeader> recordAt(const MappedFile& file, std::size_t offset) {
    if (file.size() - offset < kRecordHeaderBytes) return std::nullopt;
    RecordHeader h;
    std::memcpy(&h, file.data() + offset, sizeof h);
    if (isMark(h)) {
        if (h.source != 0 || h.lead != 0 || h.count != 0 || !(h.rate >= 0 && h.rate <= kMaxMarkSeconds))
            return std::nullopt;
        return h;
    }
    if (h.magic != kRecordMagic || h.source > 1 || !(h.rate >= kMinRate && h.rate <= kMaxRate))
        return std::nullopt;
    if (h.lead > h.rate * kMaxLeadSeconds) return std::nullopt;
    if (h.count > (file.size() - offset - kRecordHeaderBytes) / sizeof(float)) return std::nullopt;
    return h;
}

}  // namespace

std::string journalPath(const std::string& outPath) {
    const std::string suffix = ".wav";
    const bool hasSuffix = outPath.size() >= suffix.size() &&
                           outPath.compare(outPath.size() - suffix.size(), suffix.size(), suffix) == 0;
    return (hasSuffix ? outPath.substr(0, outPath.size() - suffix.size()) : outPath) + ".journal";
}

Outcome<std::unique_ptr<SampleJournal>> SampleJournal::create(const std::string& path, bool echoCancel,
                                                              bool enhancedEcho) {
    using Result = Outcome<std::unique_ptr<SampleJournal>>;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_APPEND, 0600);
    if (fd < 0) return Result::failure(systemError("cannot create " + path));
    char header[kFileHeaderBytes] = {};
    std::memcpy(header, kFileMagic, sizeof kFileMagic);
    const uint32_t flags = (echoCancel ? kFlagEchoCancel : 0) | (enhancedEcho ? kFlagEnhancedEcho : 0);
    std::memcpy(header + 8, &kVersion, 4);
    std::memcpy(header + 12, &flags, 4);
    if (!writeAll(fd, header, sizeof header) || ::fdatasync(fd) != 0) {
        const std::string error = systemError("cannot write " + path);
        ::close(fd);
        ::unlink(path.c_str());
        return Result::failure(error);
    }
    if (auto synced = syncParentDirectory(path); !synced.ok()) {
        ::close(fd);
        ::unlink(path.c_str());
        return Result::failure(synced.error());
    }
    return Result::success(std::unique_ptr<SampleJournal>(new SampleJournal(path, fd)));
}

SampleJournal::SampleJournal(std::string path, int fd) : path_(std::move(path)), fd_(fd) {
    flusher_ = std::thread([this] { flushLoop(); });
}

SampleJournal::~SampleJournal() {
    (void)close();
}

void SampleJournal::append(TrackId track, double rate, std::size_t lead, std::span<const float> samples) {
    RecordHeader h{};
    h.magic = kRecordMagic;
    h.source = static_cast<uint8_t>(track);
    h.lead = static_cast<uint32_t>(lead);
    h.count = static_cast<uint32_t>(samples.size());
    h.rate = rate;
    h.checksum = checksumOf(h, samples.data());
    std::lock_guard guard(mutex_);
    if (stopping_ || !failure_.empty()) return;
    const auto* head = reinterpret_cast<const char*>(&h);
    const auto* body = reinterpret_cast<const char*>(samples.data());
    pending_.insert(pending_.end(), head, head + sizeof h);
    pending_.insert(pending_.end(), body, body + samples.size_bytes());
}

void SampleJournal::appendSilence(TrackId track, double rate, std::size_t count) {
    static const std::vector<float> zeros(kSilenceRecordSamples, 0.0f);
    while (count > 0) {
        const std::size_t n = std::min(count, zeros.size());
        append(track, rate, 0, std::span<const float>(zeros.data(), n));
        count -= n;
    }
}

void SampleJournal::appendPause(double recordingSeconds) {
    appendMark(kPauseMagic, recordingSeconds);
}

void SampleJournal::appendResume(double pausedSeconds) {
    appendMark(kResumeMagic, pausedSeconds);
}

void SampleJournal::appendMark(uint32_t magic, double value) {
    RecordHeader h{};
    h.magic = magic;
    h.rate = std::clamp(value, 0.0, kMaxMarkSeconds);
    h.checksum = checksumOf(h, nullptr);
    std::lock_guard guard(mutex_);
    if (stopping_ || !failure_.empty()) return;
    const auto* head = reinterpret_cast<const char*>(&h);
    pending_.insert(pending_.end(), head, head + sizeof h);
}

void SampleJournal::writeBlock(const std::vector<char>& block) {
    if (block.empty()) return;
    std::string error;
    if (!writeAll(fd_, block.data(), block.size())) {
        error = systemError("cannot write " + path_);
    } else if (::fdatasync(fd_) != 0) {
        error = systemError("cannot flush " + path_);
    }
    if (error.empty()) return;
    std::lock_guard guard(mutex_);
    if (!failure_.empty()) return;
    failure_ = error;
    pending_.clear();
    logErr("[WARN] journal: " + error + "; the recording goes on in memory only");
}

void SampleJournal::flushLoop() {
    std::vector<char> block;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, kFlushInterval, [this] { return stopping_; });
        const bool last = stopping_;
        block.clear();
        block.swap(pending_);  // the emptied block comes back as the next pending one, capacity kept
        lock.unlock();
        writeBlock(block);
        if (block.capacity() > kKeptBlockBytes) std::vector<char>().swap(block);
        lock.lock();
        if (last) return;
    }
}

Outcome<Nothing> SampleJournal::close() {
    {
        std::lock_guard guard(mutex_);
        if (fd_ < 0) return failure_.empty() ? succeeded() : Outcome<Nothing>::failure(failure_);
        stopping_ = true;
    }
    wake_.notify_all();
    flusher_.join();
    std::lock_guard guard(mutex_);
    if (::close(fd_) != 0 && failure_.empty()) failure_ = systemError("cannot close " + path_);
    fd_ = -1;
    return failure_.empty() ? succeeded() : Outcome<Nothing>::failure(failure_);
}

Outcome<Nothing> SampleJournal::remove() {
    return removeJournal(path_);
}

Outcome<Nothing> removeJournal(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return Outcome<Nothing>::failure(systemError("cannot remove " + path));
    return syncParentDirectory(path);
}

Outcome<RecoveredRecording> readJournal(const std::string& path) {
    using Result = Outcome<RecoveredRecording>;
    auto opened = MappedFile::open(path);
    if (!opened.ok()) return Result::failure(opened.error());
    MappedFile& file = opened.value();
    if (file.size() < kFileHeaderBytes || std::memcmp(file.data(), kFileMagic, sizeof kFileMagic) != 0)
        return Result::failure(path + " is not a recording journal");
    uint32_t version;
    uint32_t flags;
    std::memcpy(&version, file.data() + 8, 4);
    std::memcpy(&flags, file.data() + 12, 4);
    if (version != kVersion) return Result::failure(path + " is a journal of an unknown version");

    RecoveredRecording out;
    out.echoCancel = (flags & kFlagEchoCancel) != 0;
    out.enhancedEcho = (flags & kFlagEnhancedEcho) != 0;
    std::vector<float>* tracks[2] = {&out.audio.sys, &out.audio.mic};
    double* rates[2] = {&out.audio.sysRate, &out.audio.micRate};
    // Room for every sample the file can hold, taken as address space only: memory is committed as the
    // tracks fill, and neither is ever copied into a larger buffer. Bounded by the file's real size.
    for (std::vector<float>* track : tracks) {
        try {
            track->reserve((file.size() - kFileHeaderBytes) / sizeof(float));
        } catch (const std::bad_alloc&) {
            // A system that refuses the address space up front still grows the tracks as needed.
        }
    }
    // One pass. Only a track's first record may carry a lead; one further on is damage, and would let a few
    // bytes of file ask for any amount of silence.
    std::size_t offset = kFileHeaderBytes;
    while (auto h = recordAt(file, offset)) {
        const unsigned char* samples = file.data() + offset + kRecordHeaderBytes;
        if (isMark(*h)) {
            if (checksumOf(*h, samples) != h->checksum) break;
            if (h->magic == kPauseMagic) {
                out.endedPaused = true;
            } else {
                out.pausedSeconds += h->rate;
                out.endedPaused = false;
            }
            offset += kRecordHeaderBytes;
            continue;
        }
        std::vector<float>& track = *tracks[h->source];
        if ((h->lead > 0 && !track.empty()) || checksumOf(*h, samples) != h->checksum) break;
        track.insert(track.end(), h->lead, 0.0f);
        // Records start 4-byte aligned in a page-aligned mapping, so the samples can be taken as floats.
        const auto* first = reinterpret_cast<const float*>(samples);
        track.insert(track.end(), first, first + h->count);
        *rates[h->source] = h->rate;
        offset += kRecordHeaderBytes + std::size_t{h->count} * sizeof(float);
        file.releaseBefore(offset);
    }
    out.cutShort = offset != file.size();
    return Result::success(std::move(out));
}

}  // namespace lumra
