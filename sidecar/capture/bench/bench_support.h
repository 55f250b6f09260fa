// What the finish, recovery and offline benchmarks share: the synthetic meeting they record, their
// measurements of time and memory, and the hashes of the files they write.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/testing/synthetic_meeting.h"

namespace lumra::bench {

using testing::recordSyntheticJournal;
using testing::SyntheticMeeting;

inline constexpr double kRate = SyntheticMeeting::kRate;
inline constexpr double kGoalAnonMib = 400;

// User and system time of the whole process, all threads.
inline double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// A "<field>: <n> kB" value of /proc/<pid>/status, in MiB; negative when it cannot be read.
inline double statusMib(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    return -1;
}

// The peaks of a process's resident memory, anonymous (what no file backs: the heap, the stacks) and in all,
// sampled every few milliseconds while it lives.
class MemoryWatch {
  public:
    explicit MemoryWatch(pid_t pid = ::getpid()) : pid_(pid) {
        thread_ = std::thread([this] {
            while (!stop_) {
                take();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~MemoryWatch() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        take();
    }
    double peakAnonMib() const { return peakAnon_; }
    double peakRssMib() const { return std::max(peakRss_, statusMib(pid_, "VmHWM")); }
    // The total peak of a child, from its rusage once it has ended.
    void sawChildPeak(double mib) { peakRss_ = std::max(peakRss_, mib); }

  private:
    void take() {
        const double anon = statusMib(pid_, "RssAnon"), rss = statusMib(pid_, "VmRSS");
        peakAnon_ = std::max(peakAnon_, anon);
        peakRss_ = std::max(peakRss_, rss);
    }
    pid_t pid_;
    std::atomic<bool> stop_{false};
    double peakAnon_ = 0, peakRss_ = 0;
    std::thread thread_;
};

// Runs `job` (which answers an Outcome) and measures it: wall-clock and CPU time (all threads).
struct TimedRun {
    bool ok = false;
    double seconds = 0;
    double cpu = 0;
};
template <class Job>
TimedRun timeRun(const char* what, Job&& job) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    const auto outcome = job();
    TimedRun run{outcome.ok(),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                 cpuSeconds() - cpuStart};
    if (!run.ok) std::fprintf(stderr, "%s failed: %s\n", what, outcome.error().c_str());
    return run;
}

// FNV-1a over a file's bytes: equal figures before and after a change mean the change kept the files.
inline std::string fileHash(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "missing";
    uint64_t hash = 14695981039346656037ull;
    std::vector<unsigned char> block(1 << 20);
    std::size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), f)) > 0)
        for (std::size_t i = 0; i < n; ++i) hash = (hash ^ block[i]) * 1099511628211ull;
    std::fclose(f);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// The three files of a recording, as hashes.
inline void printFileHashes(const std::filesystem::path& dir, const std::string& base) {
    std::printf("files (FNV-1a): mix %s, mic %s, sys %s\n", fileHash(dir / (base + ".wav")).c_str(),
                fileHash(dir / (base + ".mic.wav")).c_str(), fileHash(dir / (base + ".sys.wav")).c_str());
}

// The journal of `minutes` of the synthetic meeting, recorded by a child process so that none of its memory
// counts here. False (said) when it failed.
inline bool recordJournalInChild(const std::string& path, double minutes, bool echoCancel = true) {
    const auto frames = static_cast<std::size_t>(minutes * 60 * kRate);
    const pid_t recorder = ::fork();
    if (recorder == 0) ::_exit(recordSyntheticJournal(path, frames, echoCancel) ? 0 : 1);
    int status = 0;
    if (recorder < 0 || ::waitpid(recorder, &status, 0) != recorder || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "recording the journal failed\n");
        return false;
    }
    return true;
}

inline std::filesystem::path benchDir(const char* name) {
    const auto dir =
        std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace lumra::bench
