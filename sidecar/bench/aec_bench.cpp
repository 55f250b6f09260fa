// Speed and memory of the echo canceller on synthetic 48 kHz recordings: a far-end talker heard by the
// microphone through a delayed, coloured echo path, and a near-end talker, alternating with some double talk.
// Prints, per length: process() CPU and wall time, the whole `lumra-capture --process-files` run (wall time,
// peak RSS) and the real-time factor (audio seconds per second).
//
// usage: lumra-aec-bench [seconds...]   (default: 60 600)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/echo_canceller.h"
#include "audio/wav.h"

namespace {

constexpr double kRate = 48000.0;
constexpr size_t kEchoDelay = 480;  // 10 ms
constexpr size_t kTalkSpurt = 48000 * 3 / 2;

struct Pair {
    std::vector<float> mic;
    std::vector<float> sys;
};

class Lcg {
  public:
    float next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>(state_ >> 40) / 16777216.0f * 2.0f - 1.0f;
    }

  private:
    uint64_t state_ = 12345;
};

// Talk spurts: the far end speaks in even spurts, the near end in odd ones and in every fifth even one.
Pair makePair(double seconds) {
    const auto n = static_cast<size_t>(seconds * kRate);
    Pair p{std::vector<float>(n), std::vector<float>(n)};
    Lcg rng;
    float room = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const size_t spurt = i / kTalkSpurt;
        const float envelope = 0.5f + 0.5f * std::sin(static_cast<float>(i % 4800) * 0.00130899f);
        const bool farTalks = spurt % 2 == 0;
        const bool nearTalks = spurt % 2 == 1 || spurt % 10 == 4;
        p.sys[i] = farTalks ? 0.3f * envelope * rng.next() : 0.0f;
        const float echo = i >= kEchoDelay ? 0.4f * p.sys[i - kEchoDelay] : 0.0f;
        room = 0.6f * room + echo;
        const float nearTalker = nearTalks ? 0.25f * envelope * rng.next() : 0.0f;
        p.mic[i] = 0.5f * room + nearTalker + 0.002f * rng.next();
    }
    return p;
}

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct RunFigures {
    double wall = 0;
    long peakRssKb = 0;
    int status = -1;
};

// Runs the real binary on the pair and measures it from outside.
RunFigures runProcessFiles(const std::string& mic, const std::string& sys, const std::string& out,
                           const std::string& home) {
    RunFigures f;
    const double start = wallSeconds();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        execl(LUMRA_CAPTURE_PATH, "lumra-capture", "--process-files", mic.c_str(), sys.c_str(), out.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    f.wall = wallSeconds() - start;
    f.peakRssKb = usage.ru_maxrss;
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> lengths;
    for (int i = 1; i < argc; ++i) lengths.push_back(std::atof(argv[i]));
    if (lengths.empty()) lengths = {60, 600};

    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("lumra-aec-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);

    std::optional<lumra::EchoCanceller> ec = lumra::EchoCanceller::create();
    if (!ec) {
        std::fprintf(stderr, "EchoCanceller init failed\n");
        return 1;
    }
    std::printf("%-8s %12s %12s %12s %10s %12s %12s\n", "audio", "process cpu", "process wall", "process rtf",
                "run wall", "run rtf", "run peak RSS");
    for (double seconds : lengths) {
        const Pair pair = makePair(seconds);
        const std::string mic = (dir / "mic.wav").string(), sys = (dir / "sys.wav").string();
        lumra::writeWav16(pair.mic, kRate, mic);
        lumra::writeWav16(pair.sys, kRate, sys);

        // The diagnostics line goes to stderr from process(); keep the table readable by running it once
        // here.
        const double cpu0 = cpuSeconds(), wall0 = wallSeconds();
        const std::vector<float> cleaned = ec->process(pair.mic, pair.sys, kRate);
        const double cpu = cpuSeconds() - cpu0, wall = wallSeconds() - wall0;

        const RunFigures run = runProcessFiles(mic, sys, (dir / "out.wav").string(), dir.string());
        std::printf("%-8.0f %11.3fs %11.3fs %11.0fx %9.3fs %11.0fx %9.1f MiB%s\n", seconds, cpu, wall,
                    seconds / wall, run.wall, seconds / run.wall, static_cast<double>(run.peakRssKb) / 1024.0,
                    run.status == 0 ? "" : "  (run failed)");
        std::fflush(stdout);
        if (cleaned.size() != pair.mic.size()) return 1;
    }
    fs::remove_all(dir);
    return 0;
}
