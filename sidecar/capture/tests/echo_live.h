// Echo removal on a live sound path: a private sound server (PulseAudio or PipeWire's Pulse server) with an
// echo path built by scripts/testenv/echo-path.sh, speech played to the output and into the microphone, and
// the real capture tool recording both. Each case is recorded once, raw (--no-echo-cancel), and that pair is
// cleaned offline in each mode (--process-files), so every mode is measured against the raw microphone of the
// same recording, sample for sample.
//
// Shared by the live echo tests (which assert on the figures) and the aec-live benchmark (which prints them).
#pragma once

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/echo_measure.h"

namespace lumra::live {

struct Span {
    double start;  // seconds from the start of the playback
    double end;
};

struct Case {
    std::string name;
    double seconds = 0;      // length of the playback
    std::vector<Span> far;   // where the far end talks (it is played to the default output)
    std::vector<Span> near;  // where the near end talks (it is played into the microphone's path)
    int latencyMs = 80;      // of the loopback when the recording starts
    std::optional<std::pair<double, int>>
        delayChange;  // at that playback time the loopback becomes this slow
    int micRate = 48000;
    bool muted = false;  // the loopback muted: no echo reaches the microphone (the harness's own check)
};

// The case table: steady 80 ms, far end silent for the first 8 s, sparse far end, the delay changed mid-way
// (40 -> 140 ms), a 44.1 kHz microphone, double talk half the time, and the muted path.
const std::vector<Case>& cases();

enum class Server { pulse, pipewire };
enum class Path { adjusting, fixed };  // module-loopback with its own rate control, or adjust_time=0

struct Setup {
    Server server = Server::pulse;
    Path path = Path::fixed;
    bool room = false;  // a room's impulse response in the path (PipeWire only)
};

std::string describe(const Setup& setup);

struct ModeResult {
    std::string mode;  // "none" (the raw microphone itself), "default", "enhanced"
    material::EchoFigures measured;
    std::optional<double> claimedDb;  // the enhanced canceller's own echoReduction; none when it said none
    std::string aecLine;              // the canceller's diagnostics line
    double cpuSeconds = 0;            // of the cleaning process
    std::string error;                // empty when the mode ran
};

struct CaseResult {
    Case spec;
    Setup setup;
    std::string error;    // empty when the recording was made and measured
    std::string retried;  // why the first recording was made again (empty: it was not)
    std::vector<ModeResult> modes;
    std::optional<material::DelayRange> delayRange;  // of the echo, as measured in the raw recording
    double farOnlySeconds = 0;
    double nearOnlySeconds = 0;
    double rawFarOnlyDb = 0;  // raw microphone energy in far-end-only blocks over near-end-only blocks (-inf:
                              // none at all)
    double rawFarOnlyLevelDb = -INFINITY;  // the raw microphone's mean square in far-end-only blocks, dB full
                                           // scale
    double wallSeconds = 0;                // recording and cleaning
    std::filesystem::path dir;             // the recording and the cleaned files
    const ModeResult* mode(const std::string& name) const;
};

struct Options {
    std::filesystem::path work;     // servers, speech and recordings go here
    std::string captureTool;        // lumra-capture
    std::filesystem::path scripts;  // scripts/testenv
    size_t parallel = 4;            // recordings at the same time, each on a server of its own
    // Clean and measure the recordings an earlier run left in `work` again, without recording (the jobs must
    // be the same).
    bool again = false;
};

// Records and measures every job, `parallel` at a time. A job that cannot be recorded says why in `error`.
std::vector<CaseResult> runCases(const std::vector<std::pair<Case, Setup>>& jobs, const Options& options);

// The jobs of one server: every case on two paths (PulseAudio: the rate-controlled and the fixed loopback;
// PipeWire, whose loopback has no rate control: the fixed loopback without and with a room), and the muted
// check.
std::vector<std::pair<Case, Setup>> jobsFor(Server server);

}  // namespace lumra::live
