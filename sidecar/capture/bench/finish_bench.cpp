// Finish of a long two-source recording: how long the files take and how much memory the process peaks at.
// The buffers are synthesised in place (as the capture session would hold them), then handed to the finish.
//
//   lumra-finish-bench [minutes] [--no-echo-cancel | --echo-cancel=enhanced]
//     (default 60 minutes, with the default echo cancellation; the enhanced canceller's goal is 20 s)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/finish_pipeline.h"

namespace {

constexpr double kRate = 48000;
constexpr float kLevel = 0.3f;
constexpr std::size_t kEchoDelay = 960;  // 20 ms
constexpr double kGoalMib = 2.2e9 / (1024.0 * 1024.0);

// Speech-like noise: 150 ms bursts every 250 ms. Far end and near end take turns every 5 s.
void synthesise(std::vector<float>& sys, std::vector<float>& mic) {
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

// User and system time of the whole process, all threads.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// FNV-1a over a file's bytes: equal figures before and after a change mean the change kept the files.
std::string fileHash(const std::filesystem::path& path) {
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

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const bool echoCancel = !(argc > 2 && std::string(argv[2]) == "--no-echo-cancel");
    const bool enhanced = argc > 2 && std::string(argv[2]) == "--echo-cancel=enhanced";
    const auto frames = static_cast<std::size_t>(minutes * 60 * kRate);
    const auto dir =
        std::filesystem::temp_directory_path() / ("lumra-finish-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The canceller appends its diagnostics line to a log in the home directory: keep it out of the real one.
    setenv("HOME", dir.c_str(), 1);

    lumra::CapturedAudio audio{std::vector<float>(frames), std::vector<float>(frames), kRate, kRate};
    synthesise(audio.sys, audio.mic);
    const double heldMb = peakRssMb();

    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    const auto finished =
        lumra::runFinishPipeline(std::move(audio), (dir / "bench.wav").string(), echoCancel, enhanced);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuStart;
    if (!finished.ok()) {
        std::fprintf(stderr, "finish failed: %s\n", finished.error().c_str());
        std::filesystem::remove_all(dir);
        return 1;
    }

    std::printf(
        "finish of %.0f min two-source 48 kHz%s: %.2f s (goal <= %d s; CPU %.2f s, which a busy machine does "
        "not inflate), peak RSS %.0f MiB (goal <= 2.2 GB = %.0f MiB; the recording itself holds %.0f MiB)\n",
        minutes,
        !echoCancel ? " without echo cancellation" : (enhanced ? " with the enhanced echo canceller" : ""),
        seconds, enhanced ? 20 : 8, cpu, peakRssMb(), kGoalMib, heldMb);
    std::printf("files (FNV-1a): mix %s, mic %s, sys %s\n", fileHash(dir / "bench.wav").c_str(),
                fileHash(dir / "bench.mic.wav").c_str(), fileHash(dir / "bench.sys.wav").c_str());
    std::filesystem::remove_all(dir);
    return 0;
}
