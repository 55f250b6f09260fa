// Echo removal compared on an evaluation set of our own, regenerated deterministically on every run.
//
// Material: sentences spoken by espeak-ng (one voice for the far end, another for the near end), brought to
// 48 kHz; rooms as synthetic impulse responses (a direct path, then exponentially decaying noise lasting
// 150-400 ms); the echo path delayed 5, 40, 120 or 250 ms and drifting 0, 50 or 300 ppm (the microphone's
// clock against the system audio's), applied by windowed-sinc interpolation of the bench's own.
// Scenarios: far end alone (every delay and drift), near end alone, double talk, background noise, and a
// 10-minute meeting in turns. Each canceller runs as its own process on the same WAV files:
//   none       the microphone as it is
//   default    lumra-capture --process-files
//   enhanced   lumra-capture --process-files --echo-cancel=enhanced
//   speexdsp   lumra-bench-speex (Debian's libspeexdsp)
//   webrtc     lumra-bench-webrtc (Debian's libwebrtc-audio-processing)
// Metrics: ERLE = 10 log10(mic energy / output energy) where the far end alone is heard, over the whole file
// and from 5 s on; in double talk the near end's level change (gain of the output along the clean near-end
// signal, dB) and the output's correlation with it; with the near end alone the output's level change. An
// output that comes back late (the realtime cancellers' frame latency) is moved back first, by the lag at
// which it best matches the near end.
// CPU is the canceller process's user + system time.
//
//   lumra-echo-eval [--data DIR] [--short] [--only SUBSTRING] [--cancellers NAME,NAME...] [--capture PATH]
//     --data        where the speech cache and the scenario files go (default: /tmp/lumra-echo-eval)
//     --short       leave out the 10-minute case
//     --only        only the scenarios whose name contains SUBSTRING
//     --cancellers  only these columns (none, default, enhanced, speexdsp, webrtc)
//     --capture     the lumra-capture that runs the default and enhanced columns (another build, to compare)
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "audio/enhanced_echo_canceller.h"
#include "audio/fft.h"
#include "audio/wav.h"
#include "testsupport/speech_material.h"

namespace {

namespace fs = std::filesystem;

using lumra::material::Interpolator;
using lumra::material::kRate;

// ---- deterministic randomness -------------------------------------------------------------------------

class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    double unit() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state_ >> 11) * (1.0 / 9007199254740992.0);
    }
    double gaussian() {
        const double u = std::max(unit(), 1e-300), v = unit();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
    }

  private:
    uint64_t state_;
};

// ---- speech ----------------------------------------------------------------------------------------------

// Sentences one after another (pauses of 0.2-0.8 s), filling [begin, end) of a track of `length` samples.
void speak(std::vector<float>& track, const std::vector<std::vector<float>>& sentences, size_t begin,
           size_t end, Rng& rng, size_t& next) {
    size_t t = begin;
    while (t < end) {
        const auto& s = sentences[next++ % sentences.size()];
        for (size_t i = 0; i < s.size() && t + i < end; ++i) track[t + i] += s[i];
        t += s.size() + static_cast<size_t>((0.2 + 0.6 * rng.unit()) * kRate);
    }
}

// ---- rooms ---------------------------------------------------------------------------------------------

// Direct path of 0.5, then noise decaying 60 dB over `seconds` carrying about as much energy as the direct
// path, slightly low-passed (walls absorb highs).
std::vector<float> roomResponse(double seconds, uint64_t seed) {
    Rng rng(seed);
    const auto n = static_cast<size_t>(seconds * kRate);
    std::vector<float> h(n, 0.0f);
    const double decay = std::log(1000.0) / static_cast<double>(n);  // amplitude -60 dB at the end
    const auto onset = static_cast<size_t>(0.002 * kRate);
    double tail = 0, lp = 0;
    for (size_t i = onset; i < n; ++i) {
        lp = 0.6 * lp + 0.4 * rng.gaussian();
        h[i] = static_cast<float>(lp * std::exp(-decay * static_cast<double>(i - onset)));
        tail += static_cast<double>(h[i]) * h[i];
    }
    const auto scale = static_cast<float>(0.5 / std::sqrt(tail));
    for (float& v : h) v *= scale;
    h[0] = 0.5f;
    return h;
}

// Linear convolution of x with h, as long as x (overlap-add over 2^16-point transforms).
std::vector<float> convolve(const std::vector<float>& x, const std::vector<float>& h) {
    const size_t n = 1 << 17;
    const size_t block = n - h.size();
    auto fx = lumra::RealFft::create(n, 1), fh = lumra::RealFft::create(n, 1);
    std::fill(fh->time(), fh->time() + n, 0.0f);
    std::copy(h.begin(), h.end(), fh->time());
    fh->forward();
    std::vector<float> y(x.size() + n, 0.0f);
    for (size_t start = 0; start < x.size(); start += block) {
        std::fill(fx->time(), fx->time() + n, 0.0f);
        const size_t count = std::min(block, x.size() - start);
        std::copy(x.begin() + static_cast<long>(start), x.begin() + static_cast<long>(start + count),
                  fx->time());
        fx->forward();
        for (size_t k = 0; k < fx->bins(); ++k) fx->spectrum()[k] *= fh->spectrum()[k];
        fx->inverse();
        for (size_t i = 0; i < n; ++i) y[start + i] += fx->time()[i] / static_cast<float>(n);
    }
    y.resize(x.size());
    return y;
}

// ---- scenarios -------------------------------------------------------------------------------------------

// late: the far end silent for the first 8 s while the near end talks; sparse: the far end in 1.2 s bursts
// every 5 s, the near end in between; doubleTalkFromStart: both from the first second, the far end alone from
// 12 s.
enum class Kind { farEnd, nearEnd, doubleTalk, noise, meeting, late, sparse, doubleTalkFromStart };

struct Scenario {
    std::string name;
    Kind kind;
    double seconds;
    double delayMs;
    double driftPpm;
    double roomSeconds;
    std::function<double(double)> delayMsAt =
        {};  // a delay that moves with time (seconds), instead of the two above
};

struct Signals {
    std::vector<float> mic, sys, near;
    std::vector<uint8_t> farAlone, nearAlone, both;  // per sample: which talkers are heard
};

Signals build(const Scenario& sc, const std::vector<std::vector<float>>& farVoice,
              const std::vector<std::vector<float>>& nearVoice, const Interpolator& interp, uint64_t seed) {
    const auto n = static_cast<size_t>(sc.seconds * kRate);
    Signals s;
    s.sys.assign(n, 0.0f);
    s.near.assign(n, 0.0f);
    Rng rng(seed);
    size_t farNext = seed, nearNext = seed + 3;
    auto at = [](double seconds) { return static_cast<size_t>(seconds * kRate); };
    switch (sc.kind) {
        case Kind::farEnd:
            speak(s.sys, farVoice, 0, n, rng, farNext);
            break;
        case Kind::nearEnd:
            speak(s.near, nearVoice, 0, n, rng, nearNext);
            break;
        case Kind::doubleTalk:
        case Kind::noise:
            speak(s.sys, farVoice, 0, n, rng, farNext);
            speak(s.near, nearVoice, at(sc.seconds / 2), n, rng, nearNext);
            break;
        case Kind::late:
            speak(s.near, nearVoice, at(1), at(6), rng, nearNext);
            speak(s.sys, farVoice, at(8), n, rng, farNext);
            break;
        case Kind::sparse:
            for (size_t t0 = at(1); t0 + at(1.2) < n; t0 += at(5)) {
                speak(s.sys, farVoice, t0, t0 + at(1.2), rng, farNext);
                speak(s.near, nearVoice, t0 + at(2), std::min(n, t0 + at(3.5)), rng, nearNext);
            }
            break;
        case Kind::doubleTalkFromStart:
            speak(s.sys, farVoice, 0, n, rng, farNext);
            speak(s.near, nearVoice, 0, at(10), rng, nearNext);
            break;
        case Kind::meeting:
            // 16-second turns: far end alone 0-6 s, near end alone 6-12 s, both 12-16 s.
            for (size_t t0 = 0; t0 < n; t0 += at(16)) {
                speak(s.sys, farVoice, t0, std::min(n, t0 + at(6)), rng, farNext);
                speak(s.near, nearVoice, std::min(n, t0 + at(6)), std::min(n, t0 + at(16)), rng, nearNext);
                speak(s.sys, farVoice, std::min(n, t0 + at(12)), std::min(n, t0 + at(16)), rng, farNext);
            }
            break;
    }
    const auto room = convolve(s.sys, roomResponse(sc.roomSeconds, seed + 17));
    // The microphone's clock runs driftPpm fast: the echo's delay grows by that fraction of the elapsed time.
    const double drift = sc.driftPpm * 1e-6;
    std::vector<float> echo = interp.read(room, -sc.delayMs * 1e-3 * kRate, 1.0 - drift, n);
    if (sc.delayMsAt)
        for (size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / kRate;
            echo[i] = interp.at(room, static_cast<double>(i) - sc.delayMsAt(t) * 1e-3 * kRate);
        }
    s.mic.assign(n, 0.0f);
    double lp = 0;
    const double noiseRms = sc.kind == Kind::noise ? 0.0018 : 1e-5;  // -55 dBFS background, else a dither
    for (size_t i = 0; i < n; ++i) {
        lp = 0.9 * lp + 0.1 * rng.gaussian();  // low-heavy noise, like a room's
        s.mic[i] = echo[i] + s.near[i] + static_cast<float>(noiseRms * 2.3 * lp);
    }
    // Who is heard where: a talker's activity smoothed over 50 ms.
    auto activity = [&](const std::vector<float>& x) {
        std::vector<uint8_t> a(n, 0);
        const size_t w = at(0.05);
        for (size_t b = 0; b < n; b += w) {
            bool on = false;
            for (size_t i = b; i < std::min(n, b + w); ++i) on = on || std::abs(x[i]) > 1e-3f;
            std::fill(a.begin() + static_cast<long>(b), a.begin() + static_cast<long>(std::min(n, b + w)),
                      on);
        }
        return a;
    };
    const auto farOn = activity(echo), nearOn = activity(s.near);
    s.farAlone.resize(n), s.nearAlone.resize(n), s.both.resize(n);
    for (size_t i = 0; i < n; ++i) {
        s.farAlone[i] = farOn[i] && !nearOn[i];
        s.nearAlone[i] = nearOn[i] && !farOn[i];
        s.both[i] = farOn[i] && nearOn[i];
    }
    return s;
}

// ---- metrics ---------------------------------------------------------------------------------------------

struct Metrics {
    std::optional<double> erle, erleAfter5, nearGainDb, nearCorr, nearAloneDb;
    size_t latency = 0;  // samples the output was moved back by
    double cpuSeconds = 0;
};

// +inf when only the denominator is zero (an output silenced completely).
std::optional<double> ratioDb(double num, double den) {
    if (num <= 0) return std::nullopt;
    if (den <= 0) return INFINITY;
    return 10.0 * std::log10(num / den);
}

// The realtime cancellers hand their output back a few milliseconds late (frame and band-splitting
// latency). The lag, up to 25 ms, at which the output best matches the clean near end; 0 without a near end.
size_t latencyOf(const Signals& s, const std::vector<float>& out) {
    std::vector<size_t> active;
    for (size_t i = 0; i < s.near.size() && active.size() < 250000; i += 4)
        if (s.nearAlone[i] || s.both[i]) active.push_back(i);
    size_t best = 0;
    double bestScore = 0;
    for (size_t lag = 0; lag <= static_cast<size_t>(0.025 * kRate); ++lag) {
        double score = 0;
        for (size_t i : active)
            if (i + lag < out.size()) score += static_cast<double>(out[i + lag]) * s.near[i];
        if (score > bestScore) bestScore = score, best = lag;
    }
    return best;
}

Metrics measure(const Signals& s, std::vector<float> out) {
    const size_t lag = latencyOf(s, out);
    out.erase(out.begin(), out.begin() + static_cast<long>(std::min(lag, out.size())));
    Metrics m;
    m.latency = lag;
    double micFar = 0, outFar = 0, micFar5 = 0, outFar5 = 0, micNear = 0, outNear = 0, so = 0, ss = 0, oo = 0;
    const size_t five = static_cast<size_t>(5 * kRate);
    for (size_t i = 0; i < s.mic.size() && i < out.size(); ++i) {
        const double mi = s.mic[i], o = out[i], ne = s.near[i];
        if (s.farAlone[i]) {
            micFar += mi * mi, outFar += o * o;
            if (i >= five) micFar5 += mi * mi, outFar5 += o * o;
        }
        if (s.nearAlone[i]) micNear += mi * mi, outNear += o * o;
        if (s.both[i]) so += o * ne, ss += ne * ne, oo += o * o;
    }
    m.erle = ratioDb(micFar, outFar);
    m.erleAfter5 = ratioDb(micFar5, outFar5);
    m.nearAloneDb = ratioDb(outNear, micNear);
    if (ss > 0) m.nearGainDb = so > 0 ? 20.0 * std::log10(so / ss) : -INFINITY;
    if (ss > 0 && oo > 0) m.nearCorr = so / std::sqrt(ss * oo);
    return m;
}

double cpuOf(const rusage& ru) {
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The enhanced canceller alone, in this process on this thread (no file reading or writing): best of three.
std::string speedOf(const std::vector<float>& mic, const std::vector<float>& sys) {
    double best = INFINITY;
    for (int i = 0; i < 3; ++i) {
        lumra::EnhancedEchoCanceller canceller;
        const double start = threadCpuSeconds();
        const auto out = canceller.process(mic, sys, kRate);
        best = std::min(best, threadCpuSeconds() - start);
    }
    const double seconds = static_cast<double>(mic.size()) / kRate;
    char line[200];
    std::snprintf(
        line, sizeof line,
        "enhanced canceller speed: %.0f s of 48 kHz audio in %.2f s CPU on one core = %.0fx real time "
        "(goal >= 300x)",
        seconds, best, seconds / best);
    return line;
}

struct Canceller {
    std::string name;
    std::vector<std::string> command;  // followed by mic, sys, out
    std::vector<std::string> options;  // after the paths
};

std::string cell(const std::optional<double>& v, const char* format) {
    if (!v) return "–";
    if (std::isinf(*v)) return *v > 0 ? "∞" : "−∞";
    char buf[32];
    std::snprintf(buf, sizeof buf, format, *v);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = "/tmp/lumra-echo-eval";
    bool shortRun = false;
    std::string only, chosen, capture = LUMRA_CAPTURE_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--data" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "--short")
            shortRun = true;
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--cancellers" && i + 1 < argc)
            chosen = "," + std::string(argv[++i]) + ",";
        else if (a == "--capture" && i + 1 < argc)
            capture = argv[++i];
    }
    fs::create_directories(dir / "speech");
    // The default canceller appends its diagnostics to ~/.lumra-aec.log: keep the runs out of the real one.
    setenv("HOME", dir.c_str(), 1);

    std::vector<Canceller> cancellers = {
        {"none", {}, {}},
        {"default", {capture, "--process-files"}, {}},
        {"enhanced", {capture, "--process-files"}, {"--echo-cancel=enhanced"}},
    };
#ifdef LUMRA_SPEEX_BENCH_PATH
    cancellers.push_back({"speexdsp", {LUMRA_SPEEX_BENCH_PATH}, {}});
#endif
#ifdef LUMRA_WEBRTC_BENCH_PATH
    cancellers.push_back({"webrtc", {LUMRA_WEBRTC_BENCH_PATH}, {}});
#endif
    if (!chosen.empty())
        std::erase_if(cancellers, [&](const Canceller& c) {
            return chosen.find("," + c.name + ",") == std::string::npos;
        });

    const Interpolator interp;
    auto farSpeech = lumra::material::speechOf(dir / "speech", "far", lumra::material::kFarVoice,
                                               lumra::material::kFarSentences, interp);
    auto nearSpeech = lumra::material::speechOf(dir / "speech", "near", lumra::material::kNearVoice,
                                                lumra::material::kNearSentences, interp);
    for (const auto* speech : {&farSpeech, &nearSpeech}) {
        if (!speech->ok()) {
            std::fprintf(stderr, "lumra-echo-eval: %s\n", speech->error().c_str());
            return 1;
        }
    }
    const auto& farVoice = farSpeech.value();
    const auto& nearVoice = nearSpeech.value();

    std::vector<Scenario> scenarios;
    const std::map<double, double> roomFor = {{5, 0.15}, {40, 0.25}, {120, 0.3}, {250, 0.4}};
    for (double delay : {5.0, 40.0, 120.0, 250.0})
        for (double ppm : {0.0, 50.0, 300.0})
            scenarios.push_back({"far " + std::to_string(static_cast<int>(delay)) + "ms " +
                                     std::to_string(static_cast<int>(ppm)) + "ppm",
                                 Kind::farEnd, 20, delay, ppm, roomFor.at(delay)});
    scenarios.push_back({"near alone", Kind::nearEnd, 20, 40, 0, 0.25});
    scenarios.push_back({"double talk 120ms 50ppm", Kind::doubleTalk, 24, 120, 50, 0.3});
    scenarios.push_back({"double talk 250ms 300ppm", Kind::doubleTalk, 24, 250, 300, 0.4});
    scenarios.push_back({"noise -55dBFS 40ms 50ppm", Kind::noise, 24, 40, 50, 0.25});
    if (!shortRun) scenarios.push_back({"meeting 10min 120ms 50ppm", Kind::meeting, 600, 120, 50, 0.3});
    // Paths that move as live ones do: a loopback settling (a creep that slows down, with a wobble), a device
    // change (a jump), and a far end that starts late, comes in bursts, or talks over the near end at once.
    scenarios.push_back({"far creep 100ms +1.5ms", Kind::farEnd, 24, 100, 0, 0.3, [](double t) {
                             return 100.0 + 1.5 * (1.0 - std::exp(-t / 8.0)) + 0.1 * std::sin(t * 0.9);
                         }});
    scenarios.push_back({"far jump 40ms to 140ms at 11s", Kind::farEnd, 24, 40, 0, 0.25,
                         [](double t) { return t < 11.0 ? 40.0 : 140.0; }});
    scenarios.push_back({"far late 8s 120ms 50ppm", Kind::late, 24, 120, 50, 0.3});
    scenarios.push_back({"sparse far 120ms 50ppm", Kind::sparse, 30, 120, 50, 0.3});
    scenarios.push_back({"double talk from 0s 120ms 50ppm", Kind::doubleTalkFromStart, 24, 120, 50, 0.3});

    std::printf("| scenario | metric |");
    for (const auto& c : cancellers) std::printf(" %s |", c.name.c_str());
    std::printf("\n|---|---|");
    for (size_t i = 0; i < cancellers.size(); ++i) std::printf("---|");
    std::printf("\n");
    std::fflush(stdout);

    std::string speedLine;
    uint64_t seed = 1;
    for (const Scenario& sc : scenarios) {
        ++seed;
        if (!only.empty() && sc.name.find(only) == std::string::npos) continue;
        const Signals s = build(sc, farVoice, nearVoice, interp, seed);
        const std::string micPath = (dir / "mic.wav").string(), sysPath = (dir / "sys.wav").string();
        // near.wav is for listening next to the outputs.
        for (const auto& [samples, path] : {std::pair{&s.mic, micPath}, std::pair{&s.sys, sysPath},
                                            std::pair{&s.near, (dir / "near.wav").string()}}) {
            if (auto written = lumra::writeWav16(*samples, kRate, path); !written.ok()) {
                std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), written.error().c_str());
                return 1;
            }
        }
        // The metrics compare against what the cancellers read: the 16-bit files.
        Signals q = s;
        q.mic = lumra::readWav16(micPath)->samples;

        std::vector<Metrics> results;
        for (const Canceller& c : cancellers) {
            Metrics m;
            if (c.command.empty()) {
                m = measure(q, q.mic);
            } else {
                const std::string outPath = (dir / ("out-" + c.name + ".wav")).string();
                std::vector<std::string> cmd = c.command;
                cmd.insert(cmd.end(), {micPath, sysPath, outPath});
                cmd.insert(cmd.end(), c.options.begin(), c.options.end());
                rusage ru{};
                auto out = lumra::material::runQuietly(cmd, &ru) ? lumra::readWav16(outPath) : std::nullopt;
                if (!out) {
                    std::fprintf(stderr, "lumra-echo-eval: %s failed on %s\n", c.name.c_str(),
                                 sc.name.c_str());
                    return 1;
                }
                m = measure(q, out->samples);
                m.cpuSeconds = cpuOf(ru);
            }
            results.push_back(m);
        }
        if (sc.kind == Kind::meeting && (chosen.empty() || chosen.find(",enhanced,") != std::string::npos))
            speedLine = speedOf(q.mic, s.sys);
        auto row = [&](const char* metric, auto pick, const char* format) {
            std::printf("| %s | %s |", sc.name.c_str(), metric);
            for (const Metrics& m : results) std::printf(" %s |", cell(pick(m), format).c_str());
            std::printf("\n");
        };
        if (sc.kind != Kind::nearEnd) {
            row(
                "ERLE dB", [](const Metrics& m) { return m.erle; }, "%.1f");
            row(
                "ERLE dB after 5 s", [](const Metrics& m) { return m.erleAfter5; }, "%.1f");
        }
        const bool bothTalk = sc.kind == Kind::doubleTalk || sc.kind == Kind::noise ||
                              sc.kind == Kind::meeting || sc.kind == Kind::doubleTalkFromStart;
        if (bothTalk) {
            row(
                "near level dB (double talk)", [](const Metrics& m) { return m.nearGainDb; }, "%+.2f");
            row(
                "near correlation (double talk)", [](const Metrics& m) { return m.nearCorr; }, "%.3f");
        }
        if (sc.kind == Kind::nearEnd || sc.kind == Kind::meeting || sc.kind == Kind::late ||
            sc.kind == Kind::sparse)
            row(
                "level dB (near alone)", [](const Metrics& m) { return m.nearAloneDb; }, "%+.2f");
        row(
            "output latency ms",
            [](const Metrics& m) { return std::optional<double>(m.latency / kRate * 1e3); }, "%.0f");
        row(
            "CPU s", [](const Metrics& m) { return std::optional<double>(m.cpuSeconds); }, "%.2f");
        std::fflush(stdout);
    }
    if (!speedLine.empty()) std::printf("\n%s\n", speedLine.c_str());
    return 0;
}
