/*
 * Pins the self-test noise generator and the echo-canceller self-test suite: the exact state and
 * sample of the first draws, then the suite's stderr report with its case names in a fixed order.
 */
#include "cli/self_test.h"

#include <gtest/gtest.h>

namespace lumra {
namespace {

// Exact constants: any change to the generator's update or scaling breaks these checks.
TEST(SelfTestNoise, FirstDrawsAreBitExact) {
    SelfTestNoise gen;
    const std::vector<float> first = gen.noise(1, 0.3f);
    EXPECT_EQ(gen.state(), 0x2CEAEE21BF46BC00ull);
    EXPECT_EQ(first[0], -0.19472416f);
    const std::vector<float> second = gen.noise(1, 0.3f);
    EXPECT_EQ(gen.state(), 0xAA80754D1A1A8D4Full);
    EXPECT_EQ(second[0], 0.09961356f);

    // A new generator starts from the same state, so its first nextUnit value is fixed too.
    SelfTestNoise again;
    EXPECT_EQ(again.nextUnit(), 0.17545976f);
}

// Each PASS line must follow the previous one, ALL PASS must come straight after the last, and
// exactly five [aec] lines must appear.
TEST(SelfTestSuite, AllCasesPassInOrder) {
    testing::internal::CaptureStderr();
    const bool ok = runEchoCancellerSelfTests();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok);
    const char* names[] = {"stft-roundtrip-identity",    "delay-estimation",
                           "pure-echo-suppression",      "double-talk-voice-protection",
                           "uncorrelated-ref-unchanged", "realistic-echo-suppression"};
    size_t at = 0;
    for (const char* name : names) {
        const std::string line = std::string("lumra-capture: [self-test] PASS: ") + name + "\n";
        const size_t found = err.find(line, at);
        ASSERT_NE(found, std::string::npos) << name << "\n" << err;
        at = found + line.size();
    }
    EXPECT_EQ(err.substr(at).find("lumra-capture: [self-test] ALL PASS\n"), 0u) << err;
    // One diagnostics line per process() run: every case but the delay estimation.
    size_t aecLines = 0;
    for (size_t p = err.find("lumra-capture: [aec] "); p != std::string::npos;
         p = err.find("lumra-capture: [aec] ", p + 1))
        ++aecLines;
    EXPECT_EQ(aecLines, 5u);
}

}  // namespace
}  // namespace lumra
