// Echo removal on live sound paths, as a table: every case of the live echo tests (see tests/echo_live.h) on
// both loopback paths of each sound server, with the reduction each mode achieved in far-end-only stretches,
// its change of the near end, what the enhanced canceller claimed, the cleaning's CPU time and the wall time
// of the recording.
//
//   lumra-aec-live [--server pulse|pipewire|both] [--parallel N] [--only SUBSTRING] [--keep] [--again DIR]
//     --again   clean and measure the recordings that a run with --keep left in DIR once more (same options)
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "../tests/capture_test_support.h"
#include "../tests/echo_live.h"

namespace {

using namespace lumra::live;

std::string cell(const std::optional<double>& v) {
    if (!v) return "none";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *v);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string servers = "both", only;
    size_t parallel = 4;
    bool keep = false;
    std::string again;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--server" && i + 1 < argc)
            servers = argv[++i];
        else if (a == "--parallel" && i + 1 < argc)
            parallel = std::stoul(argv[++i]);
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--keep")
            keep = true;
        else if (a == "--again" && i + 1 < argc)
            again = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: lumra-aec-live [--server pulse|pipewire|both] [--parallel N] "
                         "[--only SUBSTRING] [--keep] [--again DIR]\n");
            return 2;
        }
    }
    std::vector<std::pair<Case, Setup>> jobs;
    for (Server s : {Server::pulse, Server::pipewire}) {
        if (servers != "both" && servers != (s == Server::pulse ? "pulse" : "pipewire")) continue;
        for (auto& job : jobsFor(s))
            if (only.empty() || job.first.name.find(only) != std::string::npos) jobs.push_back(job);
    }
    const std::filesystem::path work =
        again.empty() ? lumra::testing::makeTempDir("lumra-aec-live") : std::filesystem::path(again);
    Options options{work, LUMRA_CAPTURE_PATH, LUMRA_TESTENV_DIR, parallel};
    options.again = !again.empty();
    keep = keep || options.again;
    const auto results = runCases(jobs, options);

    std::printf(
        "| case | server, path | path delay ms | mode | reduction dB | near change dB | near in double talk "
        "dB | "
        "claimed dB | cleaning CPU s | recording wall s |\n|---|---|---|---|---|---|---|---|---|---|\n");
    int failed = 0;
    for (const CaseResult& r : results) {
        if (!r.error.empty()) {
            std::printf("| %s | %s | | – | %s | | | | | |\n", r.spec.name.c_str(), describe(r.setup).c_str(),
                        r.error.c_str());
            ++failed;
            continue;
        }
        if (r.spec.muted) {
            std::printf("| %s | %s | | none | echo %s dB under the near end | | | | | %.1f |\n",
                        r.spec.name.c_str(), describe(r.setup).c_str(),
                        std::isinf(r.rawFarOnlyDb) ? "∞" : cell(-r.rawFarOnlyDb).c_str(), r.wallSeconds);
            continue;
        }
        std::string delays = "?";
        if (r.delayRange) {
            char text[48];
            std::snprintf(text, sizeof text, "%.0f–%.0f", r.delayRange->shortest * 1e3,
                          r.delayRange->longest * 1e3);
            delays = text;
        }
        for (const ModeResult& m : r.modes) {
            std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %.2f | %.1f |\n", r.spec.name.c_str(),
                        describe(r.setup).c_str(), delays.c_str(), m.mode.c_str(),
                        m.error.empty() ? cell(m.measured.reductionDb).c_str() : m.error.c_str(),
                        cell(m.measured.nearChangeDb).c_str(), cell(m.measured.nearInDoubleTalkDb).c_str(),
                        m.mode == "enhanced" ? cell(m.claimedDb).c_str() : "", m.cpuSeconds, r.wallSeconds);
        }
    }
    for (const CaseResult& r : results)
        if (!r.retried.empty())
            std::printf("\n%s (%s) was recorded again: %s", r.spec.name.c_str(), describe(r.setup).c_str(),
                        r.retried.c_str());
    std::printf("\nrecordings in %s\n", work.c_str());
    if (!keep && failed == 0) std::filesystem::remove_all(work);
    return failed == 0 ? 0 : 1;
}
