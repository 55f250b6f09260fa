// Speed and memory of the echo canceller on synthetic 48 kHz recordings: a far-end talker heard by the
// microphone through a delayed, coloured echo path, and a near-end talker, alternating with some double talk.
// Prints, per length: process() CPU and wall time, the whole `lumra-capture --process-files` run in the
// default and the enhanced mode (wall time, peak RSS) and the real-time factor (audio seconds per second).
// --capture runs the `--process-files` figures with another build of the tool (an older one, to compare in
// the same run on the same machine).
//
// usage: lumra-aec-bench [--repeat N] [--capture PATH] [seconds...]   (default: 3 repetitions of 60 and 600
// s)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
    double cpu = 0;  // user + system
    long peakRssKb = 0;
    int status = -1;
};

// Runs the real binary on the pair and measures it from outside.
RunFigures runProcessFiles(const std::string& tool, bool enhanced, const std::string& mic,
                           const std::string& sys, const std::string& out, const std::string& home) {
    RunFigures f;
    const double start = wallSeconds();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        execl(tool.c_str(), "lumra-capture", "--process-files", mic.c_str(), sys.c_str(), out.c_str(),
              enhanced ? "--echo-cancel=enhanced" : static_cast<char*>(nullptr), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    f.wall = wallSeconds() - start;
    f.peakRssKb = usage.ru_maxrss;
    auto seconds = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
    };
    f.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

struct Timing {
    double wall = 1e300;  // best of the repetitions
    double cpu = 0;       // of the best repetition, all threads
};

// Best of `repeat` runs of process(): on a shared machine the fastest run is the one least disturbed.
Timing timeProcess(lumra::EchoCanceller& ec, const Pair& pair, int repeat) {
    Timing best;
    for (int r = 0; r < repeat; ++r) {
        const double cpu0 = cpuSeconds(), wall0 = wallSeconds();
        const std::vector<float> cleaned = ec.process(pair.mic, pair.sys, kRate);
        const double wall = wallSeconds() - wall0, cpu = cpuSeconds() - cpu0;
        if (cleaned.size() != pair.mic.size()) std::abort();
        if (wall < best.wall) best = {wall, cpu};
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> lengths;
    int repeat = 3;
    std::string tool = LUMRA_CAPTURE_PATH;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (std::string(argv[i]) == "--capture" && i + 1 < argc) {
            tool = argv[++i];
        } else {
            lengths.push_back(std::atof(argv[i]));
        }
    }
    if (lengths.empty()) lengths = {60, 600};

    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("lumra-aec-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // process() appends its diagnostics line to the home directory's log; keep that in the scratch directory.
    setenv("HOME", dir.c_str(), 1);

    const double create0 = wallSeconds();
    std::optional<lumra::EchoCanceller> ec = lumra::EchoCanceller::create();
    const double createSeconds = wallSeconds() - create0;
    if (!ec) {
        std::fprintf(stderr, "EchoCanceller init failed\n");
        return 1;
    }
    std::printf("EchoCanceller construction: %.1f ms; best of %d runs each\n", createSeconds * 1e3, repeat);
    std::printf(
        "rtf = audio seconds per wall second; cpu rtf = audio seconds per CPU second (all threads), which a\n"
        "busy shared machine distorts less\n");
    std::printf("--process-files runs: %s\n", tool.c_str());
    std::printf("%-7s | %-29s | %-29s | %-39s | %-39s\n", "audio", "process, 1 thread",
                "process, 2 worker threads", "--process-files", "--process-files --echo-cancel=enhanced");
    std::printf("%-7s | %7s %6s %6s %6s | %7s %6s %6s %6s | %7s %6s %6s %6s %9s | %7s %6s %6s %6s %9s\n", "",
                "wall", "rtf", "cpu", "rtf", "wall", "rtf", "cpu", "rtf", "wall", "rtf", "cpu", "rtf",
                "peak RSS", "wall", "rtf", "cpu", "rtf", "peak RSS");
    for (double seconds : lengths) {
        const Pair pair = makePair(seconds);
        const std::string mic = (dir / "mic.wav").string(), sys = (dir / "sys.wav").string();
        for (const auto& [samples, path] : {std::pair{&pair.mic, mic}, std::pair{&pair.sys, sys}}) {
            if (auto written = lumra::writeWav16(*samples, kRate, path); !written.ok()) {
                std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), written.error().c_str());
                return 1;
            }
        }

        ec->setWorkerLimit(0);
        const Timing single = timeProcess(*ec, pair, repeat);
        ec->setWorkerLimit(2);
        const Timing threaded = timeProcess(*ec, pair, repeat);
        RunFigures runs[2];
        for (const bool enhanced : {false, true}) {
            RunFigures& best = runs[enhanced ? 1 : 0];
            for (int r = 0; r < repeat; ++r) {
                const RunFigures f =
                    runProcessFiles(tool, enhanced, mic, sys, (dir / "out.wav").string(), dir.string());
                if (f.status != 0) {
                    std::fprintf(stderr, "lumra-capture --process-files failed (status %d)\n", f.status);
                    return 1;
                }
                if (r == 0 || f.wall < best.wall) best = f;
            }
        }
        std::printf("%6.0fs | %6.3fs %5.0fx %5.3fs %5.0fx | %6.3fs %5.0fx %5.3fs %5.0fx", seconds,
                    single.wall, seconds / single.wall, single.cpu, seconds / single.cpu, threaded.wall,
                    seconds / threaded.wall, threaded.cpu, seconds / threaded.cpu);
        for (const RunFigures& run : runs)
            std::printf(" | %6.3fs %5.0fx %5.3fs %5.0fx %5.0f MiB", run.wall, seconds / run.wall, run.cpu,
                        seconds / run.cpu, static_cast<double>(run.peakRssKb) / 1024.0);
        std::printf("\n");
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    return 0;
}
