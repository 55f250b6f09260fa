/*
 * Runs the live echo cases: it builds each talker's speech track and a synthetic room response,
 * then for every job it starts a private sound server and an echo path through the scripts. It
 * plays both tracks while the capture tool records raw microphone and system files, and then
 * measures them. Recorder::run drives one job: record writes far.wav, near.wav and the recording
 * into the job's folder, and measure locates both tracks in it, classifies blocks by who is
 * talking, and cleans the pair offline once per mode. runCases prepares speech and room.wav once,
 * then shares one Recorder across worker threads that take job indices from an atomic counter.
 */
#include "echo_live.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <regex>
#include <thread>

#include "audio/wav.h"
#include "e2e_support.h"
#include "testsupport/speech_material.h"

namespace lumra::live {

namespace {

namespace fs = std::filesystem;
using material::kRate;
using namespace std::chrono_literals;

constexpr double kSentenceGap = 0.3;     // seconds between sentences inside a talker's span
constexpr double kCutFade = 0.02;        // a sentence cut at the end of a span fades out over this long
constexpr double kLoopbackGainDb = -10;  // the echo path's attenuation
constexpr double kSettle = 0.3;          // seconds between the recorder's first data and the playback
constexpr double kAfter = 0.5;           // seconds recorded after the playback
constexpr double kSkipSeconds = 5.0;     // the first seconds of the playback are not measured
// Widens each side of the measured delay range, so a range of 0.080 to 0.095 s becomes 0.075 to
// 0.100 s for the classifier.
constexpr double kDelaySlack = 0.005;    // around the delays measured in the recording
// Longest echo delay, in seconds, that echoDelayRange searches for.
constexpr double kLongestDelay = 1.0;
constexpr double kRoomTail = 0.35;  // seconds the room's response lasts, with some slack
// Echo tail, in seconds, given to the classifier when the path has no room response.
constexpr double kDirectTail = 0.05;
// Length of the synthetic room response; roomResponse makes its noise decay by 60 dB over exactly
// this span.
constexpr double kRoomSeconds = 0.25;

// Equal bursts that must end by `until`; bursts(2, 5, 1.2, 30) starts them at 2, 7, 12, 17, 22 and
// 27 s, and the next one at 32 s would end past 30.
std::vector<Span> bursts(double first, double every, double length, double until) {
    std::vector<Span> out;
    for (double t = first; t + length <= until; t += every) out.push_back({t, t + length});
    return out;
}

// Every case plays for 30 s; latency, microphone rate and muting keep the Case defaults unless the
// caller sets them afterwards.
Case talk(std::string name, std::vector<Span> far, std::vector<Span> near) {
    Case c;
    c.name = std::move(name);
    c.seconds = 30;
    c.far = std::move(far);
    c.near = std::move(near);
    return c;
}

// In the steady cases the near end sits in the far end's 3 s gaps, starting 0.3 s after the far
// end stops and ending 0.3 s before it resumes, so neither talker overlaps the other.
std::vector<Case> makeCases() {
    const std::vector<Span> steadyFar = {{0, 10}, {13, 20}, {23, 30}};
    const std::vector<Span> steadyNear = {{10.3, 12.7}, {20.3, 22.7}};
    std::vector<Case> c;
    c.push_back(talk("steady 80 ms", steadyFar, steadyNear));
    c.push_back(talk("far end silent for 8 s", {{8, 18}, {21, 30}}, {{1, 6}, {18.3, 20.7}}));
    c.push_back(talk("sparse far end", bursts(2, 5, 1.2, 30), {{9.5, 11.5}, {19.5, 21.5}}));
    Case change = talk("delay 40 -> 140 ms", steadyFar, steadyNear);
    change.latencyMs = 40;
    // Fifteen seconds into the playback, record runs the path's switch command, which moves the
    // loopback from 40 to 140 ms.
    change.delayChange = std::pair{15.0, 140};
    c.push_back(change);
    Case mic44 = talk("microphone at 44.1 kHz", steadyFar, steadyNear);
    mic44.micRate = 44100;
    c.push_back(mic44);
    c.push_back(
        talk("double talk half the time", {{0, 12}, {15, 30}}, {{0, 4}, {8, 15}, {19, 23}, {26, 30}}));
    Case muted = talk("muted path", steadyFar, steadyNear);
    muted.muted = true;
    c.push_back(muted);
    return c;
}

// A talker's track: sentences one after another over each span, the last one cut (and faded) at its end.
std::vector<float> trackOf(const std::vector<Span>& spans, double seconds,
                           const std::vector<std::vector<float>>& sentences, size_t first) {
    // Spans are clipped to this length, so a span reaching past `seconds` simply ends at the
    // track's end.
    std::vector<float> track(static_cast<size_t>(seconds * kRate), 0.0f);
    // The sentence index carries over from one span to the next, so a new span continues through
    // the list instead of restarting it.
    size_t next = first;
    const auto fade = static_cast<size_t>(kCutFade * kRate);
    for (const Span& span : spans) {
        auto t = static_cast<size_t>(span.start * kRate);
        const auto end = std::min(track.size(), static_cast<size_t>(span.end * kRate));
        while (t < end) {
            // Sentences cycle through the list modulo its size, starting at `first`.
            const auto& s = sentences[next++ % sentences.size()];
            const size_t n = std::min(s.size(), end - t);
            for (size_t i = 0; i < n; ++i) {
                const size_t left = n - i;
                // Only a sentence cut by the span's end fades; its last `fade` samples ramp down
                // linearly, so the final sample gets weight 1/fade and the one `fade` samples
                // before the end still gets 1.
                const float w =
                    n < s.size() && left < fade ? static_cast<float>(left) / static_cast<float>(fade) : 1.0f;
                track[t + i] = s[i] * w;
            }
            // The next sentence starts after a gap; if that start lies at or past the span's end,
            // the loop ends.
            t += n + static_cast<size_t>(kSentenceGap * kRate);
        }
    }
    return track;
}

// Direct path, then noise decaying 60 dB over kRoomSeconds carrying about as much energy as the direct path.
std::vector<float> roomResponse() {
    const auto n = static_cast<size_t>(kRoomSeconds * kRate);
    std::vector<float> h(n, 0.0f);
    uint64_t state = 0x5DEECE66Dull;
    double tail = 0, lp = 0;
    // With this rate, exp(-decay * n) is 1/1000, which is -60 dB in amplitude at the response's
    // end.
    const double decay = std::log(1000.0) / static_cast<double>(n);
    // The tail starts a few milliseconds after the direct path, leaving the samples between them
    // at zero.
    const auto onset = static_cast<size_t>(0.003 * kRate);
    for (size_t i = onset; i < n; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double u = static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0) - 0.5;
        // A one-pole low-pass on the noise, which takes some of the high end out of the tail.
        lp = 0.6 * lp + 0.4 * u;
        h[i] = static_cast<float>(lp * std::exp(-decay * static_cast<double>(i - onset)));
        tail += static_cast<double>(h[i]) * h[i];
    }
    // Scales the tail to a total energy of 0.4 squared, which is 0.16, against 0.25 for the 0.5
    // direct sample.
    const auto scale = static_cast<float>(0.4 / std::sqrt(tail));
    for (float& v : h) v *= scale;
    // The direct sample is set after scaling, so it stays exactly 0.5.
    h[0] = 0.5f;
    return h;
}

// Returns the first stderr line holding "[aec]", or an empty string when the canceller printed
// none.
std::string aecLineOf(const std::string& err) {
    for (const std::string& line : testing::linesOf(err))
        if (line.find("[aec]") != std::string::npos) return line;
    return "";
}

// Returns nullopt when the line carries no echoReduction figure, which includes the empty line
// from aecLineOf.
std::optional<double> claimedOf(const std::string& line) {
    static const std::regex pattern("echoReduction=(-?[0-9.]+)dB");
    std::smatch m;
    if (std::regex_search(line, m, pattern)) return std::stod(m[1]);
    return std::nullopt;
}

struct Speech {
    std::vector<std::vector<float>> far, near;
};

// run compares a recording's error with this text to decide whether to record again.
const char* const kNoEchoFound = "no echo delay can be found in the recording";

class Recorder {
  public:
    Recorder(const Options& options, const Speech& speech) : options_(options), speech_(speech) {}

    CaseResult run(const Case& c, const Setup& setup, const fs::path& dir) const {
        CaseResult result;
        result.spec = c;
        result.setup = setup;
        result.dir = dir;
        const auto started = std::chrono::steady_clock::now();
        result.error = options_.again ? measureAgain(c, setup, dir, result) : record(c, setup, dir, result);
        // On a loaded machine a sound server now and then leaves the loopback unlinked, and the far end
        // never reaches the microphone (the canceller has nothing to do with it): such a recording is made
        // once more, and the result says so.
        if (!options_.again && result.error == kNoEchoFound) {
            // The retry starts from a fresh result, so no figure from the failed attempt survives
            // in it; `retried` keeps the first attempt's error.
            CaseResult again;
            again.spec = c;
            again.setup = setup;
            again.dir = dir;
            again.error = record(c, setup, dir, again);
            again.retried = result.error;
            result = std::move(again);
        }
        // Measured from before the first attempt, so a retried job counts both recordings.
        result.wallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return result;
    }

  private:
    std::string script(const std::string& name) const { return (options_.scripts / name).string(); }

    std::string record(const Case& c, const Setup& setup, const fs::path& dir, CaseResult& result) const {
        std::error_code ec;
        // Clears what an earlier run left, so a failed step cannot leave stale files behind to be
        // measured.
        fs::remove_all(dir, ec);
        fs::create_directories(dir);
        // The case name picks the starting sentence; measureAgain reads the saved WAV files back,
        // so it does not depend on this hash.
        const size_t index = std::hash<std::string>()(c.name) % 10;
        const std::vector<float> far = trackOf(c.far, c.seconds, speech_.far, index);
        const std::vector<float> near = trackOf(c.near, c.seconds, speech_.near, index + 3);
        // far.wav and near.wav are kept: the players play them, and measureAgain reads them back.
        for (const auto& [samples, name] : {std::pair{&far, "far.wav"}, std::pair{&near, "near.wav"}})
            if (auto written = writeWav16(*samples, kRate, (dir / name).string()); !written.ok())
                return "cannot write " + (dir / name).string() + ": " + written.error();

        const std::string server = setup.server == Server::pulse ? "pulse-server.sh" : "pipewire-server.sh";
        testing::PrivateSoundServer sound(script(server), dir / "server");
        if (!sound.running()) return "the sound server did not start";
        testing::Env env = sound.env();
        // HOME points into the job's folder, so each job's processes get a home of their own.
        env["HOME"] = dir.string();

        std::vector<std::string> build = {
            script("echo-path.sh"),      "build",     (dir / "echo").string(),         "--latency-ms",
            std::to_string(c.latencyMs), "--gain-db", std::to_string(kLoopbackGainDb), "--mic-rate",
            std::to_string(c.micRate)};
        if (c.delayChange)
            build.insert(build.end(), {"--later-latency-ms", std::to_string(c.delayChange->second)});
        if (setup.path == Path::fixed) build.push_back("--fixed");
        // room.wav is written by runCases before any recorder starts.
        if (setup.room) build.insert(build.end(), {"--room", (options_.work / "room.wav").string()});
        auto built = testing::runCommand(build, env, dir / "echo-build");
        if (built.status != 0) return "echo-path.sh build failed: " + built.err;
        // A muted path is still built, so the muted case differs from the others only in the mute.
        if (c.muted) {
            auto muted = testing::runCommand({script("echo-path.sh"), "mute", (dir / "echo").string(), "on"},
                                             env, dir / "echo-mute");
            if (muted.status != 0) return "echo-path.sh mute failed: " + muted.err;
        }

        const std::string recording = (dir / "rec.wav").string();
        // The capture tool records raw; measure reads rec.mic.wav and rec.sys.wav, which it
        // expects beside this path.
        testing::ChildProcess capture(
            {options_.captureTool, recording, "--mic-device", "echo_mic", "--no-echo-cancel"}, env,
            dir / "capture");
        // Waits up to 8 s for both the system and the microphone format lines on stderr, which
        // show that both streams have started.
        const bool flowing = testing::waitUntil(
            [&] { return capture.errHas("format[system]") && capture.errHas("format[mic]"); }, 8000ms);
        if (!flowing) return "the capture tool did not start recording: " + capture.err();
        std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
        // Delay switch times are counted from this moment, when both players start together.
        const auto playback = std::chrono::steady_clock::now();
        testing::ChildProcess farPlayer({"paplay", "--device=speakers", (dir / "far.wav").string()}, env,
                                        dir / "play-far");
        testing::ChildProcess nearPlayer({"paplay", "--device=echo_feed", (dir / "near.wav").string()}, env,
                                         dir / "play-near");
        if (c.delayChange) {
            // Times the switch from the playback's start; if setting up took longer, sleep_until
            // returns at once.
            std::this_thread::sleep_until(playback + std::chrono::duration<double>(c.delayChange->first));
            auto moved = testing::runCommand({script("echo-path.sh"), "switch", (dir / "echo").string()}, env,
                                             dir / "echo-switch");
            if (moved.status != 0) return "echo-path.sh switch failed: " + moved.err;
        }
        // Allows 20 s beyond the playback's length, so a 30 s case gets 50 s per player.
        const auto timeout = std::chrono::milliseconds(static_cast<int>((c.seconds + 20) * 1000));
        if (farPlayer.wait(timeout) != 0 || nearPlayer.wait(timeout) != 0) return "paplay failed";
        // Keeps recording for kAfter seconds so the echo of the last far-end sound is captured.
        std::this_thread::sleep_for(std::chrono::duration<double>(kAfter));
        capture.signal(SIGTERM);
        if (capture.wait(60000ms) != 0) return "the capture tool failed: " + capture.err();
        testing::runCommand({script("echo-path.sh"), "remove", (dir / "echo").string()}, env,
                            dir / "echo-remove");
        sound.stop();

        return measure(c, setup, dir, far, near, result);
    }

    std::string measureAgain(const Case& c, const Setup& setup, const fs::path& dir,
                             CaseResult& result) const {
        // Re-measures from the files a previous run left, using the saved tracks rather than
        // regenerating them.
        const auto far = readWav16((dir / "far.wav").string());
        const auto near = readWav16((dir / "near.wav").string());
        if (!far || !near) return "no earlier recording in " + dir.string();
        return measure(c, setup, dir, far->samples, near->samples, result);
    }

    std::string measure(const Case& c, const Setup& setup, const fs::path& dir, const std::vector<float>& far,
                        const std::vector<float>& near, CaseResult& result) const {
        const auto mic = readWav16((dir / "rec.mic.wav").string());
        const auto sys = readWav16((dir / "rec.sys.wav").string());
        if (!mic || !sys) return "the recording has no microphone and system files";
        // Both offsets are sample positions in the recording, found by searching for the played
        // track in it.
        const auto farAt = material::locate(sys->samples, far);
        const auto nearAt = material::locate(mic->samples, near);
        if (!farAt || !nearAt) return "the far end or the near end cannot be found in the recording";
        // Rebuilds the near end alone on the microphone's timeline; with nearAt at -100, the first
        // 100 near samples fall before the recording and are dropped.
        std::vector<float> placed(mic->samples.size(), 0.0f);
        for (size_t i = 0; i < near.size(); ++i) {
            const int64_t t = *nearAt + static_cast<int64_t>(i);
            if (t >= 0 && t < static_cast<int64_t>(placed.size())) placed[static_cast<size_t>(t)] = near[i];
        }
        // The path's real delays, which the sound server decides (its loopback adds buffering of its own).
        const auto range = material::echoDelayRange(mic->samples, sys->samples, kRate, kLongestDelay);
        // A muted path is expected to show no delay, so only the muted case continues without a
        // range, keeping the geometry's default delays.
        if (!range && !c.muted) return kNoEchoFound;
        material::EchoGeometry geometry;
        if (range) {
            geometry.minDelay = range->shortest - kDelaySlack;
            geometry.maxDelay = range->longest + kDelaySlack;
            result.delayRange = *range;
        }
        geometry.tail = setup.room ? kRoomTail : kDirectTail;
        // Measurement starts kSkipSeconds after the far end appears in the system recording.
        geometry.from = static_cast<double>(*farAt) / kRate + kSkipSeconds;
        const material::BlockClasses classes =
            material::classify(sys->samples, placed, mic->samples.size(), kRate, geometry);
        result.farOnlySeconds = classes.farOnlySeconds();
        result.nearOnlySeconds = classes.nearOnlySeconds();
        const material::ClassEnergies raw = material::classEnergies(mic->samples, classes);
        // The ratio is left at 0 when there is no near-end-only energy, and set to -inf when only
        // the far-end-only energy is zero.
        if (raw.nearOnly > 0)
            result.rawFarOnlyDb = raw.farOnly > 0 ? 10.0 * std::log10(raw.farOnly / raw.nearOnly) : -INFINITY;
        if (raw.farOnly > 0)
            result.rawFarOnlyLevelDb = 10.0 * std::log10(raw.farOnly / (material::kBlockSeconds * kRate));

        ModeResult none;
        none.mode = "none";
        // The raw microphone measured against itself is the baseline, and the live test expects a
        // reduction of 0 dB from it.
        none.measured = material::measureEcho(mic->samples, mic->samples, placed, classes);
        result.modes.push_back(none);
        for (const std::string mode : {"default", "enhanced"}) {
            ModeResult m;
            m.mode = mode;
            const std::string out = (dir / ("clean-" + mode + ".wav")).string();
            std::vector<std::string> argv = {options_.captureTool, "--process-files",
                                             (dir / "rec.mic.wav").string(), (dir / "rec.sys.wav").string(),
                                             out};
            if (mode == "enhanced") argv.push_back("--echo-cancel=enhanced");
            // The cleaner runs with only HOME set, pointing into the job's folder.
            testing::ChildProcess cleaner(argv, {{"HOME", dir.string()}}, dir / ("clean-" + mode));
            const std::optional<int> status = cleaner.wait(120000ms);
            m.cpuSeconds = cleaner.cpuSeconds();
            m.aecLine = aecLineOf(cleaner.err());
            m.claimedDb = claimedOf(m.aecLine);
            // The output is read only when the cleaner exited with status 0; the aec line and its
            // claim were kept above even when it failed.
            const auto cleaned = status == 0 ? readWav16(out) : std::nullopt;
            if (!cleaned)
                m.error = "--process-files failed: " + cleaner.err();
            else
                m.measured = material::measureEcho(mic->samples, cleaned->samples, placed, classes);
            result.modes.push_back(std::move(m));
        }
        // The recording succeeded even if a mode failed; that mode's error says why.
        return "";
    }

    // Both are references, so a Recorder must not outlive the Options and Speech it was built
    // from, as in runCases.
    const Options& options_;
    const Speech& speech_;
};

// "pulse-fixed-steady-80-ms": the job's server, path and case, in letters, digits and dashes.
std::string folderOf(const std::pair<Case, Setup>& job) {
    const Setup& s = job.second;
    std::string name = s.server == Server::pulse ? "pulse" : "pipewire";
    name += s.path == Path::adjusting ? "-adjusting" : "-fixed";
    if (s.room) name += "-room";
    name += "-";
    for (char ch : job.first.name) {
        const bool plain = std::isalnum(static_cast<unsigned char>(ch));
        if (plain)
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        else if (name.back() != '-')
            name += '-';
    }
    while (name.back() == '-') name.pop_back();
    return name;
}

}  // namespace

const std::vector<Case>& cases() {
    // Built once on first use; later calls, from any thread, return the same table.
    static const std::vector<Case> table = makeCases();
    return table;
}

std::string describe(const Setup& s) {
    std::string text = s.server == Server::pulse ? "PulseAudio" : "PipeWire";
    text += s.path == Path::adjusting ? ", rate-controlled loopback" : ", fixed loopback";
    if (s.room) text += ", room";
    return text;
}

// Linear search by mode name; returns nullptr when the mode is absent, and the pointer stays valid
// while `modes` is unchanged.
const ModeResult* CaseResult::mode(const std::string& name) const {
    for (const ModeResult& m : modes)
        if (m.mode == name) return &m;
    return nullptr;
}

// With the seven cases in the table, this gives 13 jobs per server: six cases on two setups each,
// and the muted case once.
std::vector<std::pair<Case, Setup>> jobsFor(Server server) {
    std::vector<std::pair<Case, Setup>> jobs;
    // PipeWire's module-loopback has no rate control (it ignores adjust_time): there the second path of each
    // case is the room.
    const std::vector<Setup> setups =
        server == Server::pulse
            ? std::vector<Setup>{{server, Path::adjusting, false}, {server, Path::fixed, false}}
            : std::vector<Setup>{{server, Path::fixed, false}, {server, Path::fixed, true}};
    for (const Case& c : cases()) {
        if (c.muted) {
            // The muted check runs only on the first setup.
            jobs.push_back({c, setups.front()});
            continue;
        }
        for (const Setup& s : setups) jobs.push_back({c, s});
    }
    return jobs;
}

std::vector<CaseResult> runCases(const std::vector<std::pair<Case, Setup>>& jobs, const Options& options) {
    // Sized in advance so each worker writes only its own slots and the vector never reallocates
    // while threads run.
    std::vector<CaseResult> results(jobs.size());
    const material::Interpolator interpolator;
    auto far = material::speechOf(options.work / "speech", "far", material::kFarVoice,
                                  material::kFarSentences, interpolator);
    auto near = material::speechOf(options.work / "speech", "near", material::kNearVoice,
                                   material::kNearSentences, interpolator);
    const std::vector<float> room = roomResponse();
    // Keeps the first failure, in the order far speech, near speech, then the room file.
    std::string failure = !far.ok() ? far.error() : !near.ok() ? near.error() : "";
    if (auto written = writeWav16(room, kRate, (options.work / "room.wav").string());
        failure.empty() && !written.ok())
        failure = "cannot write the room's response: " + written.error();
    // If the material cannot be prepared, every job gets the same error and nothing is recorded.
    if (!failure.empty()) {
        for (size_t i = 0; i < jobs.size(); ++i) {
            results[i].spec = jobs[i].first;
            results[i].setup = jobs[i].second;
            results[i].error = failure;
        }
        return results;
    }
    const Speech speech{std::move(far).value(), std::move(near).value()};
    const Recorder recorder(options, speech);
    std::atomic<size_t> next{0};
    // Each fetch-and-increment of `next` hands out a distinct index, so no two threads run the
    // same job.
    auto worker = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++)
            results[i] = recorder.run(jobs[i].first, jobs[i].second, options.work / folderOf(jobs[i]));
    };
    std::vector<std::thread> threads;
    // Uses at least one thread and no more than there are jobs: a parallel of 4 with 13 jobs gives
    // 4 threads, and a parallel of 0 gives 1.
    for (size_t w = 0; w < std::max<size_t>(1, std::min(options.parallel, jobs.size())); ++w)
        threads.emplace_back(worker);
    for (auto& t : threads) t.join();
    return results;
}

}  // namespace lumra::live
