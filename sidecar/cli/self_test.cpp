// Six scenarios: perfect reconstruction, delay estimation, pure echo, double talk, unrelated reference, and a
// coloured, delayed echo. All signals come from one generator, so every case depends on the draws before it.
#include "cli/self_test.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "audio/echo_canceller.h"
#include "core/log.h"

namespace lumra {

namespace {

// Step constants of the generator's 64-bit linear congruential update; the unsigned arithmetic
// wraps modulo 2^64.
constexpr uint64_t kMultiplier = 6364136223846793005ull;
constexpr uint64_t kIncrement = 1442695040888963407ull;
// 2^-32: scales the high 32 bits of the state to a value from 0 up to about 1.
constexpr float kTwoToMinus32 = 2.3283064e-10f;
constexpr double kRate = 48000.0;
// Keeps the ratio finite when the denominator track is all zeros.
constexpr float kRmsGuard = 1e-9f;

// RMS over [from, to), summed in index order in single precision.
float rms(const std::vector<float>& x, size_t from, size_t to) {
    // Summing in float, in index order, keeps the measured values the same from run to run.
    // Example: uniform noise of amplitude 0.3 gives an RMS near 0.3 / sqrt(3), about 0.173. An
    // empty range divides by zero.
    float sum = 0.0f;
    for (size_t i = from; i < to; ++i) sum += x[i] * x[i];
    return std::sqrt(sum / static_cast<float>(to - from));
}

float ratio(const std::vector<float>& num, const std::vector<float>& den, size_t from, size_t to) {
    // Example: a residual RMS of 0.02 against a microphone RMS of 0.4 gives 0.05.
    return rms(num, from, to) / (rms(den, from, to) + kRmsGuard);
}

// Shortest decimal text that reads back as the same float.
std::string shortest(float v) {
    char buf[32];
    // std::to_chars with no format gives the shortest text that reads back exactly, and 32 chars
    // hold any float.
    auto result = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, result.ptr);
}

struct Outcome {
    bool pass;
    std::string detail;
};

Outcome below(const char* key, float value, float limit) {
    // The comparison is strict: a value equal to its limit fails.
    return {value < limit, key + shortest(value)};
}
Outcome above(const char* key, float value, float limit) {
    return {value > limit, key + shortest(value)};
}

Outcome stftRoundtrip(EchoCanceller& ec, SelfTestNoise& gen) {
    constexpr size_t kLength = 48000;
    constexpr size_t kFrom = 2048;
    const std::vector<float> x = gen.noise(kLength, 0.3f);
    // An all-zero reference leaves nothing to cancel, so the output should match the input; the
    // first and last 2048 samples are left out of the measure.
    const std::vector<float> y = ec.process(x, std::vector<float>(kLength, 0.0f), kRate);
    std::vector<float> diff(kLength);
    for (size_t i = 0; i < kLength; ++i) diff[i] = x[i] - y[i];
    return below("rel=", ratio(diff, x, kFrom, kLength - kFrom), 0.05f);
}

Outcome delayEstimation(EchoCanceller& ec, SelfTestNoise& gen) {
    constexpr size_t kLength = 120000;
    constexpr int64_t kDelay = 733;
    constexpr int64_t kTolerance = 3;
    const std::vector<float> ref = gen.noise(kLength, 0.3f);
    std::vector<float> mic(kLength, 0.0f);
    // The microphone is the reference delayed by 733 samples (about 15.3 ms at 48 kHz) and scaled
    // by 0.6; the estimate passes within 3 samples either way.
    for (size_t i = kDelay; i < kLength; ++i) mic[i] = 0.6f * ref[i - kDelay];
    const std::optional<int64_t> est = ec.bestLag(mic, ref, 0, 60000, 0, 4000);
    const bool pass = est && std::llabs(*est - kDelay) <= kTolerance;
    // The detail shows "Optional(n)" or "nil".
    const std::string shown = est ? "Optional(" + std::to_string(*est) + ")" : "nil";
    return {pass, "est=" + shown + " want=" + std::to_string(kDelay)};
}

Outcome pureEcho(EchoCanceller& ec, SelfTestNoise& gen) {
    const std::vector<float> far = gen.noise(96000, 0.5f);
    std::vector<float> mic(far.size());
    // An undelayed echo at half amplitude; the residual over samples [20000, 86000) must be under
    // half the microphone's RMS.
    for (size_t i = 0; i < far.size(); ++i) mic[i] = 0.5f * far[i];
    const std::vector<float> out = ec.process(mic, far, kRate);
    return below("residual=", ratio(out, mic, 20000, 86000), 0.5f);
}

Outcome doubleTalk(EchoCanceller& ec, SelfTestNoise& gen) {
    const std::vector<float> far = gen.noise(96000, 0.5f);
    std::vector<float> mic(far.size());
    for (size_t i = 0; i < far.size(); ++i)
        mic[i] = 0.5f * far[i] + 0.5f * std::sin((static_cast<float>(i) * 6283.185f) / 48000.0f);
    const std::vector<float> out = ec.process(mic, far, kRate);
    return above("retained=", ratio(out, mic, 20000, 86000), 0.5f);
}

Outcome uncorrelatedReference(EchoCanceller& ec, SelfTestNoise& gen) {
    const std::vector<float> mic = gen.noise(60000, 0.3f);
    // Two separate draws, so the reference has no relation to the microphone, and more than 85% of
    // the microphone's RMS must remain.
    const std::vector<float> ref = gen.noise(60000, 0.3f);
    const std::vector<float> out = ec.process(mic, ref, kRate);
    return above("retained=", ratio(out, mic, 5000, 55000), 0.85f);
}

Outcome realisticEcho(EchoCanceller& ec, SelfTestNoise& gen) {
    constexpr size_t kEchoDelay = 240;  // 5 ms
    const std::vector<float> far = gen.noise(96000, 0.5f);
    std::vector<float> mic(far.size());
    float y = 0.0f;
    for (size_t i = 0; i < far.size(); ++i) {
        // The echo is the far signal delayed by 240 samples at gain 0.4.
        const float e = i >= kEchoDelay ? 0.4f * far[i - kEchoDelay] : 0.0f;
        const float u = gen.nextUnit();
        // The feedback of 0.6 lets a steady input build up to 1 / (1 - 0.6) = 2.5 times its size.
        y = 0.6f * y + e;  // one-pole room response
        // Low-level noise of amplitude 0.05, drawn after far, is mixed in.
        mic[i] = 0.5f * y + 0.05f * ((u + u) - 1.0f);
    }
    const std::vector<float> out = ec.process(mic, far, kRate);
    return below("residual=", ratio(out, mic, 20000, 86000), 0.7f);
}

struct Case {
    const char* name;
    Outcome (*run)(EchoCanceller&, SelfTestNoise&);
};

constexpr Case kCases[] = {
    {"stft-roundtrip-identity", stftRoundtrip},
    {"delay-estimation", delayEstimation},
    {"pure-echo-suppression", pureEcho},
    {"double-talk-voice-protection", doubleTalk},
    {"uncorrelated-ref-unchanged", uncorrelatedReference},
    {"realistic-echo-suppression", realisticEcho},
};

}  // namespace

float SelfTestNoise::nextUnit() {
    state_ = state_ * kMultiplier + kIncrement;
    // The high half is taken because the low bits of a power-of-two-modulus congruential generator
    // repeat with short periods.
    return static_cast<float>(static_cast<uint32_t>(state_ >> 32)) * kTwoToMinus32;
}

std::vector<float> SelfTestNoise::noise(size_t count, float amplitude) {
    std::vector<float> out(count);
    for (float& x : out) {
        const float u = nextUnit();
        // Maps u onto about [-1, 1] and scales it: u = 0.75 with amplitude 0.3 gives 0.5 × 0.3 =
        // 0.15.
        x = amplitude * ((u + u) - 1.0f);
    }
    return out;
}

bool runEchoCancellerSelfTests() {
    std::optional<EchoCanceller> ec = EchoCanceller::create();
    if (!ec) {
        logErr("[self-test] FAIL: EchoCanceller init");
        return false;
    }
    SelfTestNoise gen;
    bool allPass = true;
    for (const Case& c : kCases) {
        // Every case gets the same canceller, and the generator as the previous case left it. A
        // failure does not stop the later cases.
        const Outcome o = c.run(*ec, gen);
        allPass = allPass && o.pass;
        // The measured detail is logged only on failure.
        logErr(o.pass ? std::string("[self-test] PASS: ") + c.name
                      : std::string("[self-test] FAIL: ") + c.name + " — " + o.detail);
    }
    logErr(allPass ? "[self-test] ALL PASS" : "[self-test] FAILURES PRESENT");
    return allPass;
}

}  // namespace lumra
