// Echo removal on live sound paths (see echo_live.h): every case of the table on both loopback paths of one
// sound server, chosen by LUMRA_ECHO_LIVE_SERVER (pulse or pipewire). The recordings run several at a time,
// each on a server of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "capture_test_support.h"
#include "echo_live.h"

namespace lumra::live {
namespace {

constexpr double kMinFarOnlySeconds = 3.0;  // enough far-end-only sound for the figures to mean something
constexpr double kMinNearOnlySeconds = 1.0;
constexpr double kNearTolerance = 3.0;   // dB the near end may change by
constexpr double kClaimTolerance = 3.0;  // dB the enhanced canceller's own figure may be off by
// The cleaned file is 16-bit: a residual of a few steps loses much of its energy to the rounding, so the file
// shows more reduction than the canceller made (and measured) once the residual falls under this level.
constexpr double kRoundedDbfs = -80.0;  // about 3 steps RMS
constexpr double kMutedEchoDb = -40.0;  // far-end-only over near-end-only energy with the path muted

std::string figure(const std::optional<double>& v) {
    return v ? std::to_string(*v) : std::string("none");
}

TEST(EchoLive, RemovesTheEchoOfEveryPathAndKeepsTheNearEnd) {
    const char* chosen = std::getenv("LUMRA_ECHO_LIVE_SERVER");
    const Server server = chosen && std::string(chosen) == "pipewire" ? Server::pipewire : Server::pulse;
    const char* parallel = std::getenv("LUMRA_ECHO_LIVE_PARALLEL");
    const std::filesystem::path work = testing::makeTempDir("lumra-echo-live");
    Options options{work, LUMRA_CAPTURE_PATH, LUMRA_TESTENV_DIR, parallel ? std::stoul(parallel) : 4};

    const std::vector<CaseResult> results = runCases(jobsFor(server), options);
    bool passed = true;
    for (const CaseResult& r : results) {
        SCOPED_TRACE(r.spec.name + " (" + describe(r.setup) + ") in " + r.dir.string());
        ASSERT_EQ(r.error, "");
        if (!r.retried.empty()) std::cout << "[echo-live] recorded again: " << r.retried << "\n";
        if (r.spec.muted) {
            EXPECT_LT(r.rawFarOnlyDb, kMutedEchoDb) << "echo reached the microphone through a muted path";
            continue;
        }
        EXPECT_GE(r.farOnlySeconds, kMinFarOnlySeconds);
        EXPECT_GE(r.nearOnlySeconds, kMinNearOnlySeconds);
        const ModeResult* none = r.mode("none");
        ASSERT_TRUE(none && none->measured.reductionDb);
        EXPECT_NEAR(*none->measured.reductionDb, 0.0, 0.01) << "the measurement invents a reduction";
        for (const char* name : {"default", "enhanced"}) {
            const ModeResult* m = r.mode(name);
            ASSERT_TRUE(m);
            SCOPED_TRACE(std::string(name) + ": " + m->aecLine);
            ASSERT_EQ(m->error, "");
            ASSERT_TRUE(m->measured.reductionDb && m->measured.nearChangeDb);
            const bool enhanced = std::string(name) == "enhanced";
            const double least = enhanced ? (r.setup.room ? 25.0 : 30.0) : (r.setup.room ? 8.0 : 15.0);
            EXPECT_GE(*m->measured.reductionDb, least);
            EXPECT_NEAR(*m->measured.nearChangeDb, 0.0, kNearTolerance);
            if (enhanced) {
                ASSERT_TRUE(m->claimedDb) << "the enhanced canceller gave no echoReduction";
                const double rounded = r.rawFarOnlyLevelDb - kRoundedDbfs;
                EXPECT_LE(*m->claimedDb, *m->measured.reductionDb + kClaimTolerance);
                EXPECT_GE(*m->claimedDb, std::min(*m->measured.reductionDb, rounded) - kClaimTolerance)
                    << "the raw echo's level: " << r.rawFarOnlyLevelDb << " dBFS";
            }
            std::cout << "[echo-live] " << r.spec.name << " | " << describe(r.setup) << " | " << name
                      << " | reduction " << figure(m->measured.reductionDb) << " dB | near "
                      << figure(m->measured.nearChangeDb) << " dB | claimed " << figure(m->claimedDb)
                      << " dB | raw echo " << r.rawFarOnlyLevelDb << " dBFS\n";
        }
        passed = passed && !::testing::Test::HasFailure();
    }
    if (passed && !::testing::Test::HasFailure()) std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace lumra::live
