/*
 * Checks that LevelMeter reports each source's peak and RMS in dBFS for the samples added since
 * the last takeLines call, and that it warns once per silent stretch of a source and again when
 * that source has sound. The timings come from the block size: 4800 samples at 48000 Hz is 0.1 s
 * per add.
 */
#include "capture/level_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lumra {
namespace {

using Lines = std::vector<std::string>;

// Flips sign every 10 samples, so every sample's magnitude is the amplitude and peak equals RMS:
// 0.5 gives 20·log10(0.5) = -6.0 dBFS.
std::vector<float> square(std::size_t n, float amplitude) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = (i / 10 % 2) ? amplitude : -amplitude;
    return out;
}

TEST(LevelMeter, ReportsPeakAndRmsOfWhatArrivedSinceTheLastReport) {
    LevelMeter meter;
    EXPECT_EQ(meter.takeLines(), Lines{}) << "nothing arrived, nothing to say";
    meter.add(MeteredSource::system, square(4800, 0.5f), 48000, true);
    meter.add(MeteredSource::mic, std::vector<float>(4800, 0.0f), 48000, true);
    // 480 full-scale samples after 4800 zeros give RMS sqrt(480/5280) = 1/sqrt(11), which is -10.4
    // dB.
    meter.add(MeteredSource::mic, square(480, 1.0f), 48000, true);
    // The mic: a full-scale stretch among silence (RMS 1/sqrt(11)); the system a steady -6 dBFS.
    EXPECT_EQ(meter.takeLines(),
              (Lines{"[level] mic peak=0.0 rms=-10.4", "[level] system peak=-6.0 rms=-6.0"}));
    meter.add(MeteredSource::mic, std::vector<float>(480, 0.0f), 48000, true);
    // All-zero input reports the -100.0 floor.
    EXPECT_EQ(meter.takeLines(), (Lines{"[level] mic peak=-100.0 rms=-100.0"}));
    meter.add(MeteredSource::mic, square(480, 2.0f), 48000, true);
    // Amplitude 2.0 would be +6 dB; the test expects 0.0.
    EXPECT_EQ(meter.takeLines(), (Lines{"[level] mic peak=0.0 rms=0.0"})) << "never above full scale";
}

TEST(LevelMeter, WarnsOnceAboutThirtySecondsOfSilenceAndWhenTheSoundIsBack) {
    LevelMeter meter;
    const std::vector<float> hush(4800, 0.00005f), sound = square(4800, 0.1f);
    auto silentFor = [&](double seconds, bool counted) {
        // Each add is 0.1 s. The 1e-9 margin keeps rounding in the repeated 0.1 additions from
        // adding one extra block.
        for (double t = 0; t < seconds - 1e-9; t += 0.1) meter.add(MeteredSource::mic, hush, 48000, counted);
    };
    auto warnings = [&] {
        Lines out;
        for (const std::string& line : meter.takeLines())
            if (line.rfind("[WARN]", 0) == 0) out.push_back(line);
        return out;
    };
    silentFor(29.9, true);
    EXPECT_EQ(warnings(), Lines{});
    // Blocks passed with counted false do not add to the silent stretch, so 29.9 s plus 0.1 s
    // reaches exactly 30 s.
    silentFor(10, false);  // paused: not counted
    EXPECT_EQ(warnings(), Lines{});
    silentFor(0.1, true);
    EXPECT_EQ(warnings(), (Lines{"[WARN] silent mic: no sound for 30 s"}));
    silentFor(5, true);
    EXPECT_EQ(warnings(), Lines{}) << "once per stretch";
    meter.add(MeteredSource::mic, sound, 48000, true);
    // 29.9 + 0.1 + 5 counted seconds make 35.0 s; the paused 10 s is not included.
    EXPECT_EQ(warnings(), (Lines{"[WARN] sound mic: sound again after 35.0 s"}));
    // A short silence is no stretch; the system source is watched on its own.
    silentFor(3, true);
    meter.add(MeteredSource::mic, sound, 48000, true);
    // 300 blocks are 30 s of system silence, while the mic's 3 s gap stays below the threshold.
    for (int i = 0; i < 300; ++i) meter.add(MeteredSource::system, hush, 48000, true);
    EXPECT_EQ(warnings(), (Lines{"[WARN] silent system: no sound for 30 s"}));
}

}  // namespace
}  // namespace lumra
