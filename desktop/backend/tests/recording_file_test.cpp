// read_recording_base64: Base64 of the app's own recordings, and refusal of every other file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "recording_file.h"
#include "recordings_folder.h"
#include "test_support.h"

namespace lumra::desktop {
namespace {

using namespace test;

// Each pair is an input byte string and its expected Base64; the cases cover the empty input, one
// and two bytes of padding, whole three-byte groups, the two characters '+' and '/' at the top of
// the standard alphabet, and zero bytes, which need the explicit length so the literal is not cut
// at the first NUL.
TEST(Base64, EncodesWithStandardAlphabetAndPadding) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xFF\xBF", 3), "+/+/"},
        {std::string("\0\0", 2), "AAA="},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(base64Encode(bytes), expected);
}

TEST(RecordingName, AcceptsOnlyRecordingsAndTheirChannels) {
    // Accepted names are the prefix, one or more digits, and either ".wav" or one of the ".mic" or
    // ".sys" channel suffixes before it.
    for (const char* ok : {"lumra-1700000000000.wav", "lumra-1.mic.wav", "lumra-12.sys.wav"}) {
        EXPECT_TRUE(isRecordingFileName(ok)) << ok;
    }
    // Each rejected name breaks exactly one part of that pattern: no digits, upper-case extension,
    // trailing text, an unknown channel, a prefix that does not start the name, or a non-digit
    // among the digits.
    for (const char* bad : {"lumra-.wav", "lumra-12.WAV", "lumra-12.wav.bak", "lumra-12.mix.wav",
                            "xlumra-1.wav", "lumra-1a.wav", "lumra-12.wav.args", "notes.txt"}) {
        EXPECT_FALSE(isRecordingFileName(bad)) << bad;
    }
}

class ReadRecordingTest : public ::testing::Test {
  protected:
    PrivateFolders recordings;
    TempDir elsewhere;
    // Declared after `recordings` because members are built in declaration order and this one
    // reads the recordings folder's options.
    CommandSurface surface{recordings.options()};

    std::string write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    CommandReply read(const std::string& path) {
        // The command takes its argument as a JSON object text with a single "path" key.
        return surface.invoke("read_recording_base64", nlohmann::json{{"path", path}}.dump());
    }
    void expectRefused(const std::string& path, const std::string& reasonStart) {
        const auto reply = read(path);
        EXPECT_FALSE(reply.ok) << path;
        // rfind with position 0 is a starts-with test: the refusal must begin with "read <path>: "
        // followed by the expected reason, and may go on after it.
        EXPECT_EQ(reply.payload.rfind("read " + path + ": " + reasonStart, 0), 0u) << reply.payload;
    }
};

TEST_F(ReadRecordingTest, ReadsRecordingsAndTheirChannelFiles) {
    const auto mix = write(recordings.path() / "lumra-1700000000000.wav", "RIFF");
    const auto mic = write(recordings.path() / "lumra-1700000000000.mic.wav", "");
    // A successful payload is the Base64 text as a JSON string, so the quotes are part of it; an
    // empty file gives an empty JSON string rather than an error.
    EXPECT_EQ(read(mix).payload, "\"UklGRg==\"");
    EXPECT_EQ(read(mic).payload, "\"\"");
    // A path that reaches the file another way still resolves to the recording.
    EXPECT_EQ(read((recordings.path() / "." / "lumra-1700000000000.wav").string()).payload, "\"UklGRg==\"");
}

TEST_F(ReadRecordingTest, RefusesEverythingElse) {
    const std::string outsideName = "not a recording of this app";
    const auto secret = write(elsewhere.path() / "id_ed25519", "key");
    const auto outsideRecording = write(elsewhere.path() / "lumra-5.wav", "RIFF");
    const auto otherName = write(recordings.path() / "notes.txt", "text");
    const fs::path link = recordings.path() / "lumra-6.wav";
    // A link that carries a recording name and sits inside the recordings folder still has to be
    // refused with the outside reason, because its target lies in the other folder.
    fs::create_symlink(secret, link);
    fs::create_directories(recordings.path() / "sub");
    const auto nested = write(recordings.path() / "sub" / "lumra-7.wav", "RIFF");
    ::mkfifo((recordings.path() / "lumra-8.wav").c_str(), 0600);
    // A folder with a recording name exists so that the name check passes and only the file-type
    // check can refuse it, as with the FIFO above.
    fs::create_directories(recordings.path() / "lumra-9.wav");

    expectRefused(secret, outsideName);
    expectRefused(outsideRecording, outsideName);
    expectRefused(otherName, outsideName);
    expectRefused(link.string(), outsideName);
    expectRefused(nested, outsideName);
    expectRefused((recordings.path() / "lumra-8.wav").string(), "not a regular file");
    expectRefused((recordings.path() / "lumra-9.wav").string(), "not a regular file");
    // A missing file is reported with the operating system's error text and number rather than a
    // reason of the command's own.
    expectRefused((recordings.path() / "lumra-404.wav").string(), "No such file or directory (os error 2)");
}

// A file too large to go to the page in one answer is refused before anything is read (a sparse one here, so
// the test writes nothing); the limit itself still reads.
TEST_F(ReadRecordingTest, RefusesAFileAboveTheLimitWithoutReadingIt) {
    const auto large = write(recordings.path() / "lumra-1.wav", "");
    // resize_file makes the file one byte over the limit without writing its bytes, so the file
    // stays sparse and the test stays quick.
    fs::resize_file(large, kMaxBase64Bytes + 1);
    const auto reply = read(large);
    EXPECT_FALSE(reply.ok);
    // Both sizes print as the same rounded figure in megabytes because they differ by a single
    // byte.
    EXPECT_EQ(reply.payload, "read " + large +
                                 ": the file is too large to be read this way (67.1 MB, at most 67.1 MB); upload "
                                 "it from its file instead");
    const auto small = write(recordings.path() / "lumra-2.wav", "RIFF");
    // Called directly with a limit of 4, a 4-byte file is read, so the limit is inclusive; a limit
    // of 3 refuses the same file.
    EXPECT_EQ(readRecordingBase64(small, recordings.path().string(), 4).value(), "UklGRg==");
    EXPECT_FALSE(readRecordingBase64(small, recordings.path().string(), 3).ok());
}

}  // namespace
}  // namespace lumra::desktop
