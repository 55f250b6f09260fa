// Helpers of the end-to-end tests: a private sound server started by the project's script and stopped by its
// pid, child processes with their own environment, and test signals.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture_test_support.h"

extern char** environ;

namespace lumra::testing {

using Env = std::map<std::string, std::string>;

class ChildProcess {
  public:
    // `blocked`: signals the child starts with blocked, as the desktop app starts the capture tool.
    ChildProcess(const std::vector<std::string>& argv, const Env& env,
                 const std::filesystem::path& outputPrefix, const std::vector<int>& blocked = {})
        : stdoutPath_(outputPrefix.string() + ".out"), stderrPath_(outputPrefix.string() + ".err") {
        std::map<std::string, std::string> merged;
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            auto eq = entry.find('=');
            if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [key, value] : env) merged[key] = value;
        std::vector<std::string> envStrings;
        for (const auto& [key, value] : merged) envStrings.push_back(key + "=" + value);
        std::vector<char*> envp, args;
        for (auto& s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> argCopy = argv;
        for (auto& s : argCopy) args.push_back(s.data());
        args.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath_.c_str(),
                                         O_CREAT | O_TRUNC | O_WRONLY, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath_.c_str(),
                                         O_CREAT | O_TRUNC | O_WRONLY, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t mask;
        sigemptyset(&mask);
        for (int signal : blocked) sigaddset(&mask, signal);
        posix_spawnattr_setsigmask(&attributes, &mask);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() {
        if (pid_ > 0 && !exitStatus_) {
            ::kill(pid_, SIGKILL);
            wait(std::chrono::milliseconds(5000));
        }
    }

    pid_t pid() const { return pid_; }
    void signal(int number) const {
        if (pid_ > 0) ::kill(pid_, number);
    }
    // The exit status, or absent when the process has not exited in time (or was ended by a signal).
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) {
        if (exitStatus_) return exitStatus_;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            pid_t done = ::wait4(pid_, &status, WNOHANG, &usage_);
            if (done == pid_) {
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return exitStatus_;
            }
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }
    // User and system time of the child, once it has been waited for.
    double cpuSeconds() const {
        return static_cast<double>(usage_.ru_utime.tv_sec + usage_.ru_stime.tv_sec) +
               static_cast<double>(usage_.ru_utime.tv_usec + usage_.ru_stime.tv_usec) * 1e-6;
    }
    std::string out() const { return readText(stdoutPath_); }
    std::string err() const { return readText(stderrPath_); }
    bool errHas(const std::string& text) const { return err().find(text) != std::string::npos; }

  private:
    std::filesystem::path stdoutPath_;
    std::filesystem::path stderrPath_;
    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
    rusage usage_{};
};

// Runs a command to its end; its exit status and standard output.
struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline CommandResult runCommand(const std::vector<std::string>& argv, const Env& env,
                                const std::filesystem::path& outputPrefix) {
    ChildProcess child(argv, env, outputPrefix);
    auto status = child.wait();
    return {status.value_or(-1), child.out(), child.err()};
}

// A private sound server (scripts/testenv/pulse-server.sh or pipewire-server.sh): its directory, pid and
// client environment, as the script states it.
class PrivateSoundServer {
  public:
    PrivateSoundServer(std::string script, std::filesystem::path dir)
        : script_(std::move(script)), dir_(std::move(dir)) {
        start();
        env_ = {{"HOME", dir_.string()}};
        const std::string prefix = "export ";
        for (const auto& line :
             linesOf(runCommand({script_, "env", dir_.string()}, {}, dir_.string() + "-env").out)) {
            const auto eq = line.find('=');
            if (line.rfind(prefix, 0) != 0 || eq == std::string::npos) continue;
            std::string value = line.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
                value = value.substr(1, value.size() - 2);
            env_[line.substr(prefix.size(), eq - prefix.size())] = value;
        }
    }
    ~PrivateSoundServer() { stop(); }
    // Starts it (again, after stop(): same directory, same socket, same devices).
    bool start() {
        if (pid_ > 0) return true;
        auto result = runCommand({script_, "start", dir_.string()}, {}, dir_.string() + "-start");
        if (result.status == 0) pid_ = std::stoi(result.out);
        if (pid_ <= 0)
            std::cerr << script_ << " start " << dir_.string() << " failed: " << result.err << "\n";
        return pid_ > 0;
    }
    void stop() {
        if (pid_ <= 0) return;
        runCommand({script_, "stop", dir_.string()}, {}, dir_.string() + "-stop");
        pid_ = -1;
    }
    bool running() const { return pid_ > 0; }
    const Env& env() const { return env_; }
    // pactl against this server; its standard output.
    CommandResult pactl(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {"pactl"};
        argv.insert(argv.end(), args.begin(), args.end());
        return runCommand(argv, env_, dir_.string() + "-pactl");
    }

  private:
    std::string script_;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    Env env_;
};

// The script of the sound server the end-to-end tests run against: LUMRA_SOUND_SERVER_SCRIPT when set (each
// test entry names one), else the PulseAudio one.
inline std::string soundServerScript(const std::string& fallback) {
    const char* chosen = std::getenv("LUMRA_SOUND_SERVER_SCRIPT");
    return chosen && *chosen ? chosen : fallback;
}

// Speech-like test signal: noise in 150 ms bursts separated by 100 ms pauses.
inline std::vector<float> syllables(std::size_t n, uint32_t seed, float amplitude, double rate) {
    std::vector<float> out(n);
    const auto burst = static_cast<std::size_t>(0.15 * rate), cycle = static_cast<std::size_t>(0.25 * rate);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        float value = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        out[i] = (i % cycle) < burst ? amplitude * value : 0.0f;
    }
    return out;
}

inline std::vector<float> sine(std::size_t n, double hz, float amplitude, double rate) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    }
    return out;
}

inline double energy(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i) sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

// Power of one frequency over a stretch (Goertzel), normalised by the stretch's length.
inline double tonePower(const std::vector<float>& x, double hz, double rate, std::size_t from,
                        std::size_t to) {
    to = std::min(to, x.size());
    if (from >= to) return 0;
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < to; ++i) {
        double s0 = x[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    double n = static_cast<double>(to - from);
    return power / (n * n);
}

// A "clock": each 100 ms its own tone (400 Hz for the first tenth of a second, then 50 Hz higher each tenth,
// 60 steps, then again), so that any 20 ms of it tell which tenth of its minute they come from.
constexpr double kClockStep = 0.1;
constexpr int kClockTones = 60;
inline double clockHz(int step) {
    return 400.0 + 50.0 * (step % kClockTones);
}
inline std::vector<float> clockSignal(double seconds, double rate) {
    const auto n = static_cast<std::size_t>(seconds * rate);
    const auto step = static_cast<std::size_t>(kClockStep * rate);
    std::vector<float> out(n);
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = 0.3f * static_cast<float>(std::sin(phase));
        phase += 2.0 * M_PI * clockHz(static_cast<int>(i / step)) / rate;
    }
    return out;
}
// Which tenth of the clock the 20 ms of `x` from `at` come from (modulo the 60 tones).
inline int clockStepAt(const std::vector<float>& x, std::size_t at, double rate);

// Lag (in samples) at which `pattern` best matches `signal`, found on 10 ms energy envelopes and refined on
// the samples; with the normalised correlation there.
struct Match {
    std::ptrdiff_t lag = 0;
    double correlation = 0;
};

inline Match findPattern(const std::vector<float>& signal, const std::vector<float>& pattern, double rate) {
    const auto block = static_cast<std::size_t>(rate / 100);
    auto envelope = [&](const std::vector<float>& x) {
        std::vector<double> e(x.size() / block);
        for (std::size_t b = 0; b < e.size(); ++b) e[b] = std::sqrt(energy(x, b * block, (b + 1) * block));
        return e;
    };
    auto es = envelope(signal), ep = envelope(pattern);
    std::ptrdiff_t bestBlock = 0;
    double best = -1;
    for (std::size_t lag = 0; lag + ep.size() <= es.size(); ++lag) {
        double dot = 0, ns = 0, np = 0;
        for (std::size_t i = 0; i < ep.size(); ++i) {
            dot += es[lag + i] * ep[i];
            ns += es[lag + i] * es[lag + i];
            np += ep[i] * ep[i];
        }
        double c = dot / std::sqrt(ns * np + 1e-30);
        if (c > best) best = c, bestBlock = static_cast<std::ptrdiff_t>(lag);
    }
    // Refine over +/- 2 blocks on a 0.5 s excerpt of the pattern's start of activity.
    const std::size_t excerptFrom = static_cast<std::size_t>(0.2 * rate),
                      excerptLen = static_cast<std::size_t>(0.5 * rate);
    Match match{bestBlock * static_cast<std::ptrdiff_t>(block), 0};
    for (std::ptrdiff_t lag = match.lag - 2 * static_cast<std::ptrdiff_t>(block);
         lag <= bestBlock * static_cast<std::ptrdiff_t>(block) + 2 * static_cast<std::ptrdiff_t>(block);
         ++lag) {
        if (lag < 0) continue;
        double dot = 0, ns = 0, np = 0;
        for (std::size_t i = excerptFrom; i < excerptFrom + excerptLen && i < pattern.size(); ++i) {
            std::size_t j = static_cast<std::size_t>(lag) + i;
            if (j >= signal.size()) break;
            dot += static_cast<double>(signal[j]) * pattern[i];
            ns += static_cast<double>(signal[j]) * signal[j];
            np += static_cast<double>(pattern[i]) * pattern[i];
        }
        double c = dot / std::sqrt(ns * np + 1e-30);
        if (c > match.correlation) match = {lag, c};
    }
    return match;
}

inline int clockStepAt(const std::vector<float>& x, std::size_t at, double rate) {
    const auto length = static_cast<std::size_t>(0.02 * rate);
    int best = -1;
    double bestPower = 0;
    for (int step = 0; step < kClockTones; ++step) {
        const double power = tonePower(x, clockHz(step), rate, at, at + length);
        if (power > bestPower) bestPower = power, best = step;
    }
    return best;
}

// The first sample from `from` on that is not (near) silence, or x.size().
inline std::size_t firstSound(const std::vector<float>& x, std::size_t from = 0) {
    while (from < x.size() && std::abs(x[from]) < 0.01f) ++from;
    return from;
}

}  // namespace lumra::testing
