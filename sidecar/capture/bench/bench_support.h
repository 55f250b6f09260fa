// What the finish and recovery benchmarks share: the synthetic hour they record, and their measurements.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "capture/sample_journal.h"

namespace lumra::bench {

inline constexpr double kRate = 48000;
inline constexpr float kLevel = 0.3f;
inline constexpr std::size_t kEchoDelay = 960;  // 20 ms
inline constexpr double kGoalMib = 2.2e9 / (1024.0 * 1024.0);

// Speech-like noise: 150 ms bursts every 250 ms. Far end and near end take turns every 5 s.
inline void synthesise(std::vector<float>& sys, std::vector<float>& mic) {
    const auto burst = static_cast<std::size_t>(0.15 * kRate), cycle = static_cast<std::size_t>(0.25 * kRate);
    const auto turn = static_cast<std::size_t>(5 * kRate);
    uint32_t farSeed = 1, nearSeed = 2;
    for (std::size_t i = 0; i < sys.size(); ++i) {
        farSeed = farSeed * 1664525u + 1013904223u;
        nearSeed = nearSeed * 22695477u + 1u;
        const bool talking = (i % cycle) < burst;
        const bool farTurn = (i / turn) % 2 == 0;
        sys[i] = talking && farTurn ? kLevel * (static_cast<float>(farSeed >> 8) / 8388608.0f - 1.0f) : 0.0f;
        float near =
            talking && !farTurn ? kLevel * (static_cast<float>(nearSeed >> 8) / 8388608.0f - 1.0f) : 0.0f;
        mic[i] = near + (i >= kEchoDelay ? 0.5f * sys[i - kEchoDelay] : 0.0f);
    }
}

// Records `frames` of the synthetic hour into a journal at `path` the way the capture session does (10 ms
// blocks of each source, flushed twice a second). Holds both tracks while it runs; false (said on standard
// error) when the journal could not be written.
inline bool recordSyntheticJournal(const std::string& path, std::size_t frames) {
    constexpr std::size_t kBlock = 480;  // 10 ms at 48 kHz, about what the sound server delivers at a time
    std::vector<float> sys(frames), mic(frames);
    synthesise(sys, mic);
    auto journal = lumra::SampleJournal::create(path, true);
    if (!journal.ok()) {
        std::fprintf(stderr, "cannot create the journal: %s\n", journal.error().c_str());
        return false;
    }
    for (std::size_t first = 0; first < frames; first += kBlock) {
        const std::size_t n = std::min(kBlock, frames - first);
        journal.value()->append(lumra::TrackId::system, kRate, 0,
                                std::span<const float>(sys).subspan(first, n));
        journal.value()->append(lumra::TrackId::mic, kRate, 0, std::span<const float>(mic).subspan(first, n));
    }
    auto closed = journal.value()->close();
    if (!closed.ok()) std::fprintf(stderr, "cannot write the journal: %s\n", closed.error().c_str());
    return closed.ok();
}

// User and system time of the whole process, all threads.
inline double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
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

inline double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

// Runs `job` (which answers an Outcome) and measures it: wall-clock and CPU time (all threads). On failure
// prints what failed and removes `dir`.
struct TimedRun {
    bool ok = false;
    double seconds = 0;
    double cpu = 0;
};
template <class Job>
TimedRun timeRun(const char* what, const std::filesystem::path& dir, Job&& job) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    const auto outcome = job();
    TimedRun run{outcome.ok(),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                 cpuSeconds() - cpuStart};
    if (!run.ok) {
        std::fprintf(stderr, "%s failed: %s\n", what, outcome.error().c_str());
        std::filesystem::remove_all(dir);
    }
    return run;
}

// The three files of a recording, as hashes.
inline void printFileHashes(const std::filesystem::path& dir, const std::string& base) {
    std::printf("files (FNV-1a): mix %s, mic %s, sys %s\n", fileHash(dir / (base + ".wav")).c_str(),
                fileHash(dir / (base + ".mic.wav")).c_str(), fileHash(dir / (base + ".sys.wav")).c_str());
}

}  // namespace lumra::bench
