/*
 * Writes a recording's samples to an append-only journal. create writes and syncs a header and the
 * file's name in its directory. append and appendMark encode checksummed records into a pending
 * byte block under mutex_. A flusher thread swaps that block out every half second, writes it and
 * calls fdatasync. The first write or sync failure is kept in failure_, drops what is pending,
 * stops further appends and is reported once. close ends the flusher after a last flush and
 * returns that failure; a second close returns the same result.
 */
#include "capture/sample_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "audio/wav.h"
#include "capture/journal_format.h"
#include "core/log.h"

namespace lumra {

namespace {

using namespace journal;

// Twice a second: a crash loses at most about half a second, and the disk sees two small writes a second.
constexpr auto kFlushInterval = std::chrono::milliseconds(500);
// Silence is written in records of this many samples.
constexpr std::size_t kSilenceRecordSamples = 16384;
// A block beyond this (a long silence written at once) is not kept for reuse: a normal one is far smaller.
constexpr std::size_t kKeptBlockBytes = 16u << 20;
// Both blocks (the one being filled, the one being written) are made this large up front: two seconds of two
// stereo-rate tracks with their record headers, four times the flush interval, so that the delivery thread's
// appends find room without allocating.
constexpr std::size_t kBlockBytes = 2 * 2 * 48000 * sizeof(float) + 4096;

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

}  // namespace

Outcome<std::unique_ptr<SampleJournal>> SampleJournal::create(const std::string& path, bool echoCancel,
                                                              bool enhancedEcho) {
    using Result = Outcome<std::unique_ptr<SampleJournal>>;
    // O_EXCL refuses an existing journal, and O_APPEND makes every write land at the end.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_APPEND, 0600);
    if (fd < 0) return Result::failure(systemError("cannot create " + path));
    char header[kFileHeaderBytes] = {};
    // Header layout: the magic first, the version at byte 8, the flags at byte 12, zeros
    // elsewhere.
    std::memcpy(header, kFileMagic, sizeof kFileMagic);
    const uint32_t flags = (echoCancel ? kFlagEchoCancel : 0) | (enhancedEcho ? kFlagEnhancedEcho : 0);
    std::memcpy(header + 8, &kVersion, 4);
    std::memcpy(header + 12, &flags, 4);
    // A header that cannot be made durable leaves no file behind.
    if (!writeAll(fd, header, sizeof header) || ::fdatasync(fd) != 0) {
        const std::string error = systemError("cannot write " + path);
        ::close(fd);
        ::unlink(path.c_str());
        return Result::failure(error);
    }
    // Syncing the directory makes the new file's name durable, not only its contents.
    if (auto synced = syncParentDirectory(path); !synced.ok()) {
        ::close(fd);
        ::unlink(path.c_str());
        return Result::failure(synced.error());
    }
    return Result::success(std::unique_ptr<SampleJournal>(new SampleJournal(path, fd)));
}

SampleJournal::SampleJournal(std::string path, int fd) : path_(std::move(path)), fd_(fd) {
    pending_.reserve(kBlockBytes);
    // The thread captures this; the destructor's close joins it before the members go.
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
    // The header and checksum are built before locking, so the lock covers only the copy into
    // pending_.
    h.checksum = checksumOf(h, samples.data());
    std::lock_guard guard(mutex_);
    // Once close has begun or a write has failed, records are dropped.
    if (stopping_ || !failure_.empty()) return;
    const auto* head = reinterpret_cast<const char*>(&h);
    const auto* body = reinterpret_cast<const char*>(samples.data());
    pending_.insert(pending_.end(), head, head + sizeof h);
    pending_.insert(pending_.end(), body, body + samples.size_bytes());
}

void SampleJournal::appendSilence(TrackId track, double rate, std::size_t count) {
    // e.g. 40000 samples of silence become records of 16384, 16384 and 7232 samples, each with
    // lead 0.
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
    // A mark carries its value in the rate field, clamped to [0, kMaxMarkSeconds], and has no
    // samples.
    h.rate = std::clamp(value, 0.0, kMaxMarkSeconds);
    h.checksum = checksumOf(h, nullptr);
    std::lock_guard guard(mutex_);
    if (stopping_ || !failure_.empty()) return;
    const auto* head = reinterpret_cast<const char*>(&h);
    pending_.insert(pending_.end(), head, head + sizeof h);
}

void SampleJournal::setFailureHandler(FailureHandler handler) {
    std::lock_guard guard(mutex_);
    failed_ = std::move(handler);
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
    // Running out of space or quota is told apart for the handler.
    const bool noSpace = errno == ENOSPC || errno == EDQUOT;
    FailureHandler handler;
    {
        std::lock_guard guard(mutex_);
        // Only the first failure is kept and reported.
        if (!failure_.empty()) return;
        failure_ = error;
        // Clearing pending_ with failure_ set makes append discard from now on, so memory stops
        // growing while nothing can be written.
        pending_.clear();
        handler = failed_;
    }
    if (handler) {
        // The handler runs after mutex_ is released, but writing_ is still held.
        handler(error, noSpace);
    } else {
        logErr("[WARN] journal: " + error);
    }
}

void SampleJournal::writePending(std::vector<char>& block) {
    // writing_ keeps the flusher and flushNow from writing interleaved blocks, so records stay
    // whole and in order.
    std::lock_guard writing(writing_);
    {
        std::lock_guard guard(mutex_);
        if (fd_ < 0) return;
        block.clear();
        block.swap(pending_);  // the emptied block comes back as the next pending one, capacity kept
    }
    writeBlock(block);
}

void SampleJournal::flushNow() {
    // This block starts with no capacity; swapped in, it leaves pending_ without the reserved
    // room.
    std::vector<char> block;
    writePending(block);
}

void SampleJournal::flushLoop() {
    std::vector<char> block;
    block.reserve(kBlockBytes);
    for (;;) {
        bool last;
        {
            std::unique_lock lock(mutex_);
            // Wakes every 500 ms, or at once when close sets stopping_.
            wake_.wait_for(lock, kFlushInterval, [this] { return stopping_; });
            last = stopping_;
        }
        writePending(block);
        // A block grown past 16 MiB is freed, so that it does not come back as the next pending
        // buffer.
        if (block.capacity() > kKeptBlockBytes) std::vector<char>().swap(block);
        // The flush comes before this check, so records appended before close are written.
        if (last) return;
    }
}

Outcome<Nothing> SampleJournal::close() {
    {
        std::lock_guard guard(mutex_);
        // An already closed journal returns its earlier result.
        if (fd_ < 0) return failure_.empty() ? succeeded() : Outcome<Nothing>::failure(failure_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joining first makes sure the last flush is done before the descriptor closes.
    flusher_.join();
    std::lock_guard guard(mutex_);
    // A close error counts only when nothing failed before it.
    if (::close(fd_) != 0 && failure_.empty()) failure_ = systemError("cannot close " + path_);
    fd_ = -1;
    return failure_.empty() ? succeeded() : Outcome<Nothing>::failure(failure_);
}

Outcome<Nothing> SampleJournal::remove() {
    return removeJournal(path_);
}

Outcome<Nothing> removeJournal(const std::string& path) {
    // Syncing the directory after the unlink makes the removal durable.
    if (::unlink(path.c_str()) != 0) return Outcome<Nothing>::failure(systemError("cannot remove " + path));
    return syncParentDirectory(path);
}

}  // namespace lumra
