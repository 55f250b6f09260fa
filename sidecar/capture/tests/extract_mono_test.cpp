/*
 * Checks extractMono, which turns a sample buffer of any supported layout into one mono vector
 * holding the mean of its channels, and formatDescription, which prints a format on one line. Each
 * table case builds views over its own float or int16 vectors, optionally with null data pointers,
 * and compares both the output and any warning written to stderr. Unsupported formats and
 * unreadable buffers give an empty output and a warning instead of samples.
 */
#include "capture/extract_mono.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "capture_test_support.h"

namespace lumra {
namespace {

using platform::SampleBlock;
using platform::SampleBuffer;
using platform::SampleFormat;

// Formats below are given as rate, encoding, bits, channels and planar, in the order the
// formatDescription test shows.
constexpr auto kFloat = platform::SampleEncoding::floatingPoint;
constexpr auto kInt = platform::SampleEncoding::signedInteger;
constexpr bool kPlanar = true;
constexpr bool kInterleaved = false;

struct Case {
    const char* label;
    SampleFormat format;
    // For a planar case each inner vector is one channel's plane; otherwise it is the single
    // interleaved block.
    std::vector<std::vector<float>> floatBlocks;    // used when the format is float
    std::vector<std::vector<int16_t>> int16Blocks;  // used when the format is 16-bit integer
    // The view keeps its byte size while its pointer is nulled, so the size alone cannot make the
    // block look empty.
    std::vector<bool> nullBlocks;                   // blocks whose data pointer is null
    std::vector<float> expected;
    const char* expectedWarning;  // "" for none
};

// The blocks of a case; a buffer's view of them lives no longer than they do.
std::vector<SampleBlock> blocksOf(const Case& c) {
    std::vector<SampleBlock> out;
    // When a case has both kinds, the int16 view overwrites the float view at the same index.
    std::size_t blocks = std::max(c.floatBlocks.size(), c.int16Blocks.size());
    for (std::size_t i = 0; i < blocks; ++i) {
        SampleBlock view;
        if (i < c.floatBlocks.size())
            view = {c.floatBlocks[i].data(), c.floatBlocks[i].size() * sizeof(float)};
        if (i < c.int16Blocks.size())
            view = {c.int16Blocks[i].data(), c.int16Blocks[i].size() * sizeof(int16_t)};
        if (i < c.nullBlocks.size() && c.nullBlocks[i]) view.data = nullptr;
        out.push_back(view);
    }
    return out;
}

TEST(ExtractMono, ReducesEveryLayoutToTheMeanOfItsChannels) {
    std::vector<float> left(480), right(480), mean(480);
    for (int i = 0; i < 480; ++i) {
        left[i] = 0.001f * static_cast<float>(i);
        right[i] = -0.0005f * static_cast<float>(i);
        mean[i] = (left[i] + right[i]) * 0.5f;
    }
    // Worked example: 16384 in int16 reads as 0.5, and in "planar int16" the mean of 0.5 and 0 is
    // 0.25. In the three-channel case, ten samples make three whole frames, giving 0.3,
    // (0.6+0+0)/3 = 0.2 and -0.1, and the tenth sample is dropped.
    const std::vector<Case> cases = {
        {"stereo planar float, 480 frames", {48000, kFloat, 32, 2, kPlanar}, {left, right}, {}, {}, mean, ""},
        {"mono interleaved int16",
         {44100, kInt, 16, 1, kInterleaved},
         {},
         {{16384, -16384}},
         {},
         {0.5f, -0.5f},
         ""},
        {"3 channels, trailing partial frame dropped",
         {48000, kFloat, 32, 3, kInterleaved},
         {{0.3f, 0.3f, 0.3f, 0.6f, 0.0f, 0.0f, -0.3f, 0.0f, 0.0f, 1.0f}},
         {},
         {},
         {0.3f, 0.2f, -0.1f},
         ""},
        {"channel count 0 counts as 1",
         {48000, kFloat, 32, 0, kInterleaved},
         {{0.25f, -0.25f}},
         {},
         {},
         {0.25f, -0.25f},
         ""},
        {"planar with a null second plane",
         {48000, kFloat, 32, 2, kPlanar},
         {{0.4f, 0.2f}, {9.0f, 9.0f}},
         {},
         {false, true},
         {0.4f, 0.2f},
         ""},
        {"planar with every plane null",
         {48000, kFloat, 32, 2, kPlanar},
         {{0.4f}, {0.2f}},
         {},
         {true, true},
         {},
         ""},
        {"interleaved null data", {48000, kFloat, 32, 2, kInterleaved}, {{0.1f, 0.1f}}, {}, {true}, {}, ""},
        {"fewer samples than channels", {48000, kFloat, 32, 2, kInterleaved}, {{0.1f}}, {}, {}, {}, ""},
        {"planar int16", {16000, kInt, 16, 2, kPlanar}, {}, {{16384}, {0}}, {}, {0.25f}, ""},
        {"24-bit integer",
         {48000, kInt, 24, 2, kInterleaved},
         {},
         {{1, 2, 3}},
         {},
         {},
         "lumra-capture: [WARN] mic: unsupported PCM (float=false int=true bits=24) — skipping\n"},
        {"64-bit float",
         {48000, kFloat, 64, 1, kInterleaved},
         {{0.5f, 0.5f}},
         {},
         {},
         {},
         "lumra-capture: [WARN] mic: unsupported PCM (float=true int=false bits=64) — skipping\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<SampleBlock> blocks = blocksOf(c);
        SampleBuffer buffer;
        buffer.format = c.format;
        // frameCount is 1, yet the expected outputs run to 480 samples, so the output length
        // follows the blocks' byte sizes.
        buffer.frameCount = 1;
        buffer.blocks = blocks;
        lumra::testing::StreamCapture err(STDERR_FILENO);
        // Left over from an earlier buffer: replaced, never appended to.
        std::vector<float> mono = {9.0f, 9.0f, 9.0f, 9.0f, 9.0f};
        extractMono(buffer, "mic", mono);
        err.restore();
        ASSERT_EQ(mono.size(), c.expected.size());
        for (std::size_t i = 0; i < mono.size(); ++i)
            EXPECT_FLOAT_EQ(mono[i], c.expected[i]) << "sample " << i;
        EXPECT_EQ(err.text(), c.expectedWarning);
    }
}

TEST(ExtractMono, ReportsABufferWhoseDataCannotBeReached) {
    SampleBuffer buffer;
    buffer.format = {48000, kFloat, 32, 2, kInterleaved};
    buffer.frameCount = 10;
    // With a read error set and no blocks at all, the call must still return nothing and name the
    // stream in its warning.
    buffer.readError = "Bad state";
    lumra::testing::StreamCapture err(STDERR_FILENO);
    std::vector<float> mono;
    extractMono(buffer, "system", mono);
    EXPECT_TRUE(mono.empty());
    err.restore();
    EXPECT_EQ(err.text(), "lumra-capture: [WARN] system: cannot read a buffer: Bad state\n");
}

TEST(ExtractMono, DescribesAFormatInOneLine) {
    // A fractional rate is printed without its fraction, so 44100.9 shows as 44100Hz.
    EXPECT_EQ(formatDescription({44100.9, kFloat, 32, 1, kInterleaved}, "mic"),
              "format[mic]: 44100Hz ch=1 bits=32 float=true int=false planar=false");
    EXPECT_EQ(formatDescription({48000, kInt, 16, 2, kPlanar}, "system"),
              "format[system]: 48000Hz ch=2 bits=16 float=false int=true planar=true");
}

}  // namespace
}  // namespace lumra
