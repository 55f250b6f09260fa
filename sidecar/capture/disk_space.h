// How much recording still fits on the file system of the recordings folder. A recording needs its journal
// while it runs (4 bytes per sample of each track) and, at the finish, the room for its three 16-bit files
// (the mix and one file per track, 2 bytes per sample each) beside the journal: so every second recorded
// claims both, and the files of what was already recorded stay claimed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace lumra {

// Less room than this many seconds of recording is a full disk: the next flushes and the finish's files
// would not fit.
constexpr double kFullDiskSeconds = 5.0;

// The bytes a recording needs per second at these rates (0: the track is not recorded).
double recordingBytesPerSecond(double sysRate, double micRate);
// The bytes its finish needs for `seconds` recorded.
double finishBytes(double seconds, double sysRate, double micRate);

// Free bytes for an unprivileged writer on the file system that holds `folder`; none when it cannot be told.
std::optional<uint64_t> freeBytes(const std::string& folder);

// Minutes of recording that still fit beside what is recorded (never below 0); none when the free space
// cannot be told.
std::optional<double> minutesLeft(const std::string& folder, double recordedSeconds, double sysRate,
                                  double micRate);

// Watches the folder every few seconds while a recording runs: says when fewer than 30 minutes fit (again at
// every further 5 minutes lost), and calls `full` once when nothing more can be kept without taking the room
// the finish needs.
class DiskWatch {
  public:
    struct Recording {
        std::function<double()> seconds;  // recorded so far
        double sysRate = 0;
        double micRate = 0;
    };
    DiskWatch(std::string folder, Recording recording, std::function<void()> full);
    ~DiskWatch();
    DiskWatch(const DiskWatch&) = delete;
    DiskWatch& operator=(const DiskWatch&) = delete;

  private:
    void run();
    // One look: warns, or calls full_. On thread_ only.
    void check();

    const std::string folder_;
    const Recording recording_;
    const std::function<void()> full_;
    std::optional<int> warnedAt_;  // minutes left at the last warning
    bool calledFull_ = false;
    std::mutex mutex_;  // guards stopping_
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// The folder a recording's files go to: the output path less its last component ("." when it has none).
std::string folderOf(const std::string& path);

}  // namespace lumra
