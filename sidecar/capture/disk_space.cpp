/*
 * Estimates how much recording still fits from the statvfs free space, a per-second cost for the
 * journal and the files, and the files already owed for what is recorded. DiskWatch starts its
 * thread in the constructor and stops it in the destructor. Between those, the thread calls check
 * about every two seconds. check warns below thirty minutes and calls full_ at most once, when
 * fewer than five seconds fit.
 */
#include "capture/disk_space.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/format.h"
#include "core/log.h"

namespace lumra {

namespace {

// Each sample of each track costs 4.08 bytes in the journal.
constexpr double kJournalBytesPerSample = 4.0 * 1.02;  // float samples and their record headers
constexpr double kFileBytesPerSample = 2.0;
constexpr double kLowMinutes = 30.0;
constexpr int kWarnStepMinutes = 5;
// Room kept back beyond the finish's files: the file system's own needs and a few flushes in flight.
constexpr double kReserveBytes = 64.0 * 1024 * 1024;
constexpr auto kCheckInterval = std::chrono::seconds(2);

}  // namespace

double recordingBytesPerSecond(double sysRate, double micRate) {
    // The mix runs at the system track's rate (the microphone's when there is none).
    const double mixRate = sysRate > 0 ? sysRate : micRate;
    const bool both = sysRate > 0 && micRate > 0;
    // Example with both tracks at 48000 Hz: 4.08 × 96000 = 391680 journal bytes plus 2 × 144000 =
    // 288000 file bytes, 679680 bytes per second in all.
    return kJournalBytesPerSample * (sysRate + micRate) +
           kFileBytesPerSample * (mixRate + (both ? 2 * mixRate : 0));
}

double finishBytes(double seconds, double sysRate, double micRate) {
    const double mixRate = sysRate > 0 ? sysRate : micRate;
    const bool both = sysRate > 0 && micRate > 0;
    // Example: 60 s with both tracks at 48000 Hz is 60 × 2 × 48000 × 3 = 17280000 bytes.
    return seconds * kFileBytesPerSample * mixRate * (both ? 3 : 1);
}

std::optional<uint64_t> freeBytes(const std::string& folder) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return std::nullopt;
    // The product is taken in 64 bits so that large file systems do not overflow.
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

std::optional<double> minutesLeft(const std::string& folder, double recordedSeconds, double sysRate,
                                  double micRate) {
    const std::optional<uint64_t> free = freeBytes(folder);
    const double perSecond = recordingBytesPerSecond(sysRate, micRate);
    // Both rates at 0 give no answer rather than a division by zero.
    if (!free || perSecond <= 0) return std::nullopt;
    const double room =
        static_cast<double>(*free) - finishBytes(recordedSeconds, sysRate, micRate) - kReserveBytes;
    // A negative room clamps to 0, which check then treats as full.
    return std::max(0.0, room / perSecond / 60.0);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // Examples: "out/a.wav" gives "out", "/a.wav" gives "/", "a.wav" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

DiskWatch::DiskWatch(std::string folder, Recording recording, std::function<void()> full)
    : folder_(std::move(folder)), recording_(std::move(recording)), full_(std::move(full)) {
    thread_ = std::thread([this] { run(); });
}

DiskWatch::~DiskWatch() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void DiskWatch::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // The lock is released around check so that the destructor can set stopping_ while a slow
        // check or full_ runs.
        lock.unlock();
        check();
        lock.lock();
        wake_.wait_for(lock, kCheckInterval, [this] { return stopping_; });
    }
}

void DiskWatch::check() {
    if (calledFull_) return;
    const std::optional<double> left =
        minutesLeft(folder_, recording_.seconds(), recording_.sysRate, recording_.micRate);
    if (!left) return;
    if (*left * 60.0 < kFullDiskSeconds) {
        calledFull_ = true;
        full_();
        return;
    }
    if (*left >= kLowMinutes) return;
    const int minutes = static_cast<int>(*left);
    // Example: a first warning at 29 minutes; the next comes only once the whole minutes drop to
    // 24 or fewer.
    if (warnedAt_ && minutes > *warnedAt_ - kWarnStepMinutes) return;
    warnedAt_ = minutes;
    logErr(formatString("[WARN] disk low: %d min of recording space left in %s", minutes, folder_.c_str()));
}

}  // namespace lumra
