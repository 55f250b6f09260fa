/*
 * Unit tests for the 16-bit WAV writer, the reader and the channel path helper. The writer tests
 * pass float buffers to writeWav16 and check the bytes at fixed header offsets through sampleAt
 * and u32At. The reader tests build RIFF bytes with the test_support encoders and check what
 * readWav16 or openWav16 makes of them. Every test works in the process's scratch directory, and
 * several reuse one file name from case to case.
 */
#include "audio/wav.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "test_support.h"

namespace lumra {
namespace {

using namespace lumra::test;

// Reads the 16-bit little-endian sample at `index`. It assumes the 44-byte header that writeWav16
// produces, so sample 0 sits at bytes 44 and 45. The high byte is shifted up before the cast to
// int16_t restores its sign.
int16_t sampleAt(const std::string& file, size_t index) {
    const auto lo = static_cast<unsigned char>(file[44 + 2 * index]);
    const auto hi = static_cast<unsigned char>(file[44 + 2 * index + 1]);
    return static_cast<int16_t>(lo | (hi << 8));
}

// Assembles a little-endian 32-bit field by starting at the highest byte, offset+3, and shifting
// the value left one byte for each lower byte.
uint32_t u32At(const std::string& file, size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(file[offset + static_cast<size_t>(i)]);
    return v;
}

TEST(WriteWav16, ConvertsSamplesWithFullScale32767AndTruncation) {
    struct Case {
        float in;
        int16_t out;
    };
    const Case cases[] = {{1.0f, 32767},     {1.5f, 32767},   {NAN, 32767}, {-1.0f, -32767}, {-7.0f, -32767},
                          {0.99999f, 32766}, {-0.5f, -16383}, {0.0f, 0},    {0.5f, 16383},   {-0.00001f, 0}};
    std::vector<float> samples;
    for (const Case& c : cases) samples.push_back(c.in);
    const std::string path = scratchPath("convert.wav");
    ASSERT_TRUE(writeWav16(samples, 48000, path).ok());
    const std::string file = readBytes(path);
    // Ten two-byte samples follow a 44-byte header, so any extra chunk or padding would fail here.
    ASSERT_EQ(file.size(), 44 + 2 * samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(sampleAt(file, i), cases[i].out) << "sample " << cases[i].in;
}

TEST(WriteWav16, WritesTheFixedHeader) {
    const std::string path = scratchPath("header.wav");
    // Three samples at 44100.7 Hz: the rate is truncated to 44100, and the file is 44 + 3 × 2 = 50
    // bytes.
    ASSERT_TRUE(writeWav16(std::vector<float>(3, 0.0f), 44100.7, path).ok());
    const std::string file = readBytes(path);
    ASSERT_EQ(file.size(), 50u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    // The RIFF size counts everything after its own eight bytes: 36 bytes of header plus 6 data
    // bytes.
    EXPECT_EQ(u32At(file, 4), 36u + 6u);
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32At(file, 16), 16u);
    // Bytes 20 to 23 hold format 1 and one channel; bytes 32 to 35 hold block align 2 and 16 bits.
    EXPECT_EQ(file.substr(20, 4), le16(1) + le16(1));
    EXPECT_EQ(u32At(file, 24), 44100u);
    // Byte rate is rate × channels × 2 bytes = 44100 × 1 × 2.
    EXPECT_EQ(u32At(file, 28), 88200u);
    EXPECT_EQ(file.substr(32, 4), le16(2) + le16(16));
    EXPECT_EQ(file.substr(36, 4), "data");
    EXPECT_EQ(u32At(file, 40), 6u);
}

TEST(WriteWav16, EmptyBufferGivesA44ByteFileThatReadingRejects) {
    const std::string path = scratchPath("empty.wav");
    ASSERT_TRUE(writeWav16({}, 48000, path).ok());
    const std::string file = readBytes(path);
    ASSERT_EQ(file.size(), 44u);
    EXPECT_EQ(u32At(file, 4), 36u);
    EXPECT_EQ(u32At(file, 40), 0u);
    // The writer accepts an empty buffer, but the reader rejects the 44-byte result, so writing
    // then reading does not round-trip at zero length.
    EXPECT_FALSE(readWav16(path).has_value());
}

TEST(WriteWav16, ReplacesAnExistingFileAndLeavesNoTemporaryFile) {
    const std::string dir = scratchPath("replace");
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/out.wav";
    writeBytes(path, "old contents");
    ASSERT_TRUE(writeWav16(std::vector<float>(10, 0.25f), 16000, path).ok());
    // Ten samples give 44 + 20 = 64 bytes, which shows the twelve old bytes were not kept.
    EXPECT_EQ(readBytes(path).size(), 64u);
    size_t entries = 0;
    // Counting directory entries checks that the temporary file used for the write is gone,
    // leaving only out.wav.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(WriteWav16, UnwritablePlacesLeaveNoFileAndReportTheReason) {
    const std::string missingDir = scratchPath("no-such-dir/out.wav");
    testing::internal::CaptureStderr();
    const auto written = writeWav16(std::vector<float>(10, 0.1f), 48000, missingDir);
    // Failure is reported only through the returned error, with nothing printed to stderr.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(written.ok());
    // rfind at position 0 is a prefix test: the error must start with "cannot create", the path
    // and the ".tmp-" of the temporary name. The system's error text, checked next, follows.
    EXPECT_EQ(written.error().rfind("cannot create " + missingDir + ".tmp-", 0), 0u) << written.error();
    EXPECT_NE(written.error().find("No such file or directory"), std::string::npos) << written.error();
    EXPECT_FALSE(exists(missingDir));
}

// Only a regular file is ever replaced: a device, a FIFO or a folder at the path (or a link to one) is left
// as it is and the write fails, naming it.
TEST(WriteWav16, ReplacesOnlyARegularFile) {
    // Both names are unlinked before mkfifo and symlink so that those calls find them free.
    const std::string fifo = scratchPath("out.fifo"), link = scratchPath("to-null.wav");
    ::unlink(fifo.c_str());
    ::unlink(link.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/null", link.c_str()), 0);
    // The targets are a character device, a FIFO, a symlink to a device and a directory. Each must
    // fail with the same message naming the path exactly as given.
    for (const std::string& target : {std::string("/dev/full"), fifo, link, scratchDir()}) {
        const auto written = writeWav16(std::vector<float>(10, 0.1f), 48000, target);
        ASSERT_FALSE(written.ok()) << target;
        EXPECT_EQ(written.error(), target + " is not a regular file");
    }
    // Afterwards /dev/full must still be a character device and the link must still be a symlink,
    // so the refused writes renamed nothing over them.
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(WriteWav16, FilesArePrivateToTheUser) {
    const std::string path = scratchPath("private.wav");
    ASSERT_TRUE(writeWav16(std::vector<float>(10, 0.1f), 48000, path).ok());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the permission bits are compared: owner read and write, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(WriteWav16, RefusesRatesTheHeaderCannotHoldAndKeepsTheOldFile) {
    // Negative, NaN and infinite rates, and rates of 2^31 and above, are refused. Each refusal
    // must leave the earlier "previous" contents in place.
    const double rates[] = {-1.0, NAN, INFINITY, 2147483648.0, 1e12};
    for (double rate : rates) {
        const std::string path = scratchPath("rate.wav");
        writeBytes(path, "previous");
        const auto written = writeWav16(std::vector<float>(4, 0.1f), rate, path);
        ASSERT_FALSE(written.ok()) << rate;
        EXPECT_EQ(written.error(), "sample rate cannot be stored in a WAV header") << rate;
        EXPECT_EQ(readBytes(path), "previous") << rate;
    }
    const std::string path = scratchPath("rate-max.wav");
    // The largest accepted rate is just under 2^31: 2147483647.9 is truncated to 2147483647 rather
    // than refused.
    ASSERT_TRUE(writeWav16(std::vector<float>(4, 0.1f), 2147483647.9, path).ok());
    EXPECT_EQ(u32At(readBytes(path), 24), 2147483647u);
}

TEST(ReadWav16, RoundTripScalesBy32767Over32768AndTruncates) {
    const std::vector<float> in = {0.5f, -0.5f, 1.0f, -1.0f, 0.1f};
    const std::string path = scratchPath("roundtrip.wav");
    ASSERT_TRUE(writeWav16(in, 22050, path).ok());
    const auto out = readWav16(path);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->rate, 22050.0);
    ASSERT_EQ(out->samples.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // Each expected value repeats the write path (scale by 32767, truncate) and then the read
        // path (divide by 32768), so 0.1 becomes 3276 / 32768.
        const auto stored = static_cast<int16_t>(in[i] * 32767.0f);
        EXPECT_EQ(out->samples[i], stored / 32768.0f) << i;
    }
    // Because writing scales by 32767 and reading divides by 32768, a full-scale 1.0 comes back as
    // 32767/32768, not 1.
    EXPECT_NE(out->samples[2], 1.0f);
}

// One row of the reader table: the file bytes, whether readWav16 must accept them, and for
// accepted files the expected mono samples and rate.
struct ReadCase {
    const char* label;
    std::string bytes;
    bool readable;
    std::vector<float> samples;
    double rate;
};

// In the rows below, a stored 16384 reads as 0.5 and 8192 as 0.25, because the reader divides by
// 32768.
std::vector<ReadCase> readCases() {
    // The two shared fmt chunks are mono at 16 kHz and stereo at 8 kHz, both 16-bit. The rejected
    // rows cover 8-bit and 24-bit samples, zero channels, a missing data chunk, a wrong magic, a
    // fmt chunk cut short at the end, and a chunk size of 0xffffffff that ends the walk before any
    // data chunk.
    const std::string fmtMono = chunk("fmt ", fmtBody(1, 16000, 16));
    const std::string fmtStereo = chunk("fmt ", fmtBody(2, 8000, 16));
    // Stereo frames are averaged: (16384 - 16384) / 2 gives 0, and (32767 + 32767) / 2 gives
    // 32767/32768. A declared size of 1000 yields only the three samples present, and a five-byte
    // data chunk yields two. With two fmt and two data chunks, the later ones supply the 11025 Hz
    // rate and the single 0.5 sample.
    return {
        {"data chunk only: defaults mono 16-bit 48 kHz",
         riff(chunk("data", pcm16({16384, -16384, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))),
         true,
         {0.5f, -0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         48000},
        {"stereo mixes down",
         riff(fmtStereo + chunk("data", pcm16({16384, -16384, 32767, 32767}))),
         true,
         {0.0f, 32767.0f / 32768.0f},
         8000},
        {"declared data size beyond the file is cut",
         riff(fmtMono) + "data" + le32(1000) + pcm16({8192, 8192, 8192}),
         true,
         {0.25f, 0.25f, 0.25f},
         16000},
        {"odd data size ignores the last byte",
         riff(fmtMono + chunk("data", pcm16({8192, 8192}) + "x")),
         true,
         {0.25f, 0.25f},
         16000},
        {"odd LIST chunk is skipped with its pad byte",
         riff(fmtMono + chunk("LIST", "abc") + chunk("data", pcm16({-8192, 8192}))),
         true,
         {-0.25f, 0.25f},
         16000},
        {"later data and fmt chunks win",
         riff(fmtMono + chunk("data", pcm16({1, 1, 1})) + chunk("fmt ", fmtBody(1, 11025, 16)) +
              chunk("data", pcm16({16384}))),
         true,
         {0.5f},
         11025},
        {"audio format field is not read",
         riff(chunk("fmt ", fmtBody(1, 16000, 16, 3)) + chunk("data", pcm16({16384}))),
         true,
         {0.5f},
         16000},
        {"one data byte gives an empty buffer", riff(fmtMono + chunk("data", "z") + "pad"), true, {}, 16000},
        {"non-ASCII chunk id is skipped",
         riff(fmtMono + chunk("\xff\xfe\x01\x02", "1234") + chunk("data", pcm16({16384}))),
         true,
         {0.5f},
         16000},
        {"8-bit samples", riff(chunk("fmt ", fmtBody(1, 8000, 8)) + chunk("data", "abcdefgh")), false, {}, 0},
        {"24-bit samples",
         riff(chunk("fmt ", fmtBody(1, 8000, 24)) + chunk("data", "abcdefgh")),
         false,
         {},
         0},
        {"zero channels",
         riff(chunk("fmt ", fmtBody(0, 8000, 16)) + chunk("data", "abcdefgh")),
         false,
         {},
         0},
        {"no data chunk", riff(fmtMono + chunk("LIST", std::string(40, 'x'))), false, {}, 0},
        {"not RIFF", "RIFX" + riff(fmtMono + chunk("data", pcm16({1, 2, 3, 4}))).substr(4), false, {}, 0},
        {"44 bytes only", riff(fmtMono + chunk("data", "")), false, {}, 0},
        {"fmt fields beyond the end",
         riff(chunk("data", pcm16({1, 2, 3, 4, 5, 6, 7, 8}))) + "fmt " + le32(16) + "abc",
         false,
         {},
         0},
        {"oversized chunk size ends the walk",
         riff(fmtMono + "LIST" + le32(0xffffffff) + pcm16({1, 2, 3, 4, 5, 6})),
         false,
         {},
         0},
        {"garbage", std::string(200, '\x7f'), false, {}, 0},
        {"empty file", "", false, {}, 0},
    };
}

TEST(ReadWav16, Table) {
    for (const ReadCase& c : readCases()) {
        const std::string path = scratchPath("case.wav");
        writeBytes(path, c.bytes);
        const auto got = readWav16(path);
        // Every row uses one path; writeBytes puts each row's bytes there before the read.
        ASSERT_EQ(got.has_value(), c.readable) << c.label;
        // Rate and samples are compared only for accepted rows; rejected rows leave them empty or
        // zero.
        if (!got) continue;
        EXPECT_EQ(got->rate, c.rate) << c.label;
        EXPECT_EQ(got->samples, c.samples) << c.label;
    }
}

// A header that claims far more than is real costs nothing: the samples are read where they lie (a sparse
// file of 4 GiB that claims 0xffffffff data bytes), and a claim beyond the file's end is read as far as the
// file goes.
TEST(ReadWav16, ClaimedSizesCostNothingAndEndWithTheFile) {
    const std::string path = scratchPath("sparse.wav");
    // A 12-byte RIFF header, a 24-byte fmt chunk and the 8-byte data header make `head` 44 bytes
    // long, with the data chunk claiming 0xffffffff bytes.
    const std::string head = riff(chunk("fmt ", fmtBody(1, 48000, 16))) + "data" + le32(0xffffffffu);
    struct Case {
        uint64_t length;
        int64_t frames;
    };
    // The first length holds the whole claim plus 1 MiB, giving 0xffffffff / 2 = 2147483647 frames
    // with the odd byte dropped. The second ends at 1 MiB, so the frames are what the file holds:
    // (1048576 - 44) / 2 = 524266.
    for (const Case& c : {Case{head.size() + 0xffffffffull + (1u << 20), 0xffffffffll / 2},
                          Case{uint64_t{1} << 20, static_cast<int64_t>(((1u << 20) - head.size()) / 2)}}) {
        writeBytes(path, head);
        // resize_file pads the file with zero bytes up to the case's length.
        std::filesystem::resize_file(path, c.length);
        auto input = openWav16(path);
        ASSERT_TRUE(input) << c.length;
        EXPECT_EQ(input->samples->size(), c.frames);
        // The buffer starts at 1.0, so zeros prove every slot was written. Reading four samples
        // from two before the end gives the last two zero samples, and the two past the end also
        // come back as zeros.
        std::vector<float> last(4, 1.0f);
        input->samples->read(input->samples->size() - 2, last);
        EXPECT_EQ(last, std::vector<float>(4, 0.0f));
    }
    // Removes the large file so it does not stay in the scratch directory.
    std::filesystem::remove(path);
}

TEST(ReadWav16, MissingFileAndDirectoryGiveNoResult) {
    EXPECT_FALSE(readWav16(scratchPath("does-not-exist.wav")));
    // A directory at the path is rejected just like a missing file.
    EXPECT_FALSE(readWav16(scratchDir()));
}

TEST(ChannelPath, Table) {
    struct Case {
        const char* base;
        const char* label;
        const char* path;
    };
    // A trailing lower-case ".wav" is removed once before ".<label>.wav" is added. "/tmp/rec.WAV"
    // keeps its upper-case extension, "a.wav.wav" loses only the last one, and ".wav" alone leaves
    // an empty stem.
    const Case cases[] = {{"/tmp/rec.wav", "mic", "/tmp/rec.mic.wav"},
                          {"/tmp/rec", "sys", "/tmp/rec.sys.wav"},
                          {"/tmp/rec.WAV", "mic", "/tmp/rec.WAV.mic.wav"},
                          {"meeting.wav", "sys", "meeting.sys.wav"},
                          {".wav", "mic", ".mic.wav"},
                          {"a.wav.wav", "mic", "a.wav.mic.wav"}};
    for (const Case& c : cases) EXPECT_EQ(channelPath(c.base, c.label), c.path) << c.base;
}

}  // namespace
}  // namespace lumra
