// A recordings folder whose disk fills: the warning while room runs short, the stop that keeps room for the
// files, and a disk filled by someone else. The folder is a small tmpfs of its own (mounting one needs
// CAP_SYS_ADMIN; without it the tests are skipped and say so).
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "audio/wav.h"
#include "capture/capturer.h"
#include "capture/recovery.h"
#include "capture_test_support.h"
#include "platform/fake/fake_platform.h"

namespace lumra {
namespace {

using lumra::testing::StreamCapture;
using lumra::testing::waitUntil;
using platform::FakePlatform;

// A machine with one microphone.
platform::FakeScript oneMicrophone() {
    platform::FakeScript script;
    script.inputs.devices = {
        {"alsa_input.pci", "Built-in Mic", 48000, 1, {{"device.bus", "pci"}}, std::nullopt}};
    script.inputs.defaultId = "alsa_input.pci";
    return script;
}

class SmallDisk {
  public:
    SmallDisk(std::filesystem::path dir, const char* size) : dir_(std::move(dir)) {
        std::filesystem::create_directories(dir_);
        const std::string options = std::string("size=") + size + ",mode=0700";
        if (::mount("lumra-test", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            error_ = std::strerror(errno);
        }
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    std::string path(const char* name) const { return (dir_ / name).string(); }

    // Writes zeros until the file system refuses them.
    void fill(const char* name) const {
        std::ofstream out(path(name), std::ios::binary);
        const std::vector<char> block(1 << 20, 0);
        while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) out.flush();
    }

  private:
    std::filesystem::path dir_;
    bool mounted_ = false;
    std::string error_;
};

// A two-source recording into `out` on a fake platform, started; its requests to stop are noted.
struct Recording {
    explicit Recording(const std::string& out) : fake(oneMicrophone()) {
        auto journal = SampleJournal::create(journalPath(out), false);
        EXPECT_TRUE(journal.ok()) << journal.error();
        if (!journal.ok()) return;
        cap = std::make_unique<Capturer>(fake, CaptureParams{out, true, true, false, std::nullopt},
                                         std::move(journal).value(), [this] { stopAsked = true; });
        cap->start();
    }
    FakePlatform fake;
    std::atomic<bool> stopAsked{false};
    std::unique_ptr<Capturer> cap;
};

class DiskTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = lumra::testing::makeTempDir("lumra-disk"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Both sources delivering one second of audio per `pause` until `enough` says so (or two minutes of
    // audio); the seconds delivered.
    static int record(FakePlatform& fake, std::chrono::milliseconds pause,
                      const std::function<bool()>& enough) {
        std::vector<float> tone(480 * 2), voice(480);
        for (std::size_t i = 0; i < voice.size(); ++i) {
            voice[i] = 0.3f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
            tone[2 * i] = tone[2 * i + 1] =
                0.2f * static_cast<float>(std::sin(0.02 * static_cast<double>(i)));
        }
        auto sys = platform::interleavedFloatBuffer(tone, 2, 48000);
        auto mic = platform::interleavedFloatBuffer(voice, 1, 48000);
        // Until the system stream runs (the microphone's is open once start() returns).
        EXPECT_TRUE(waitUntil([&] { return fake.deliverSystem(sys.view); }));
        EXPECT_TRUE(fake.deliverMic(mic.view));
        int seconds = 0;
        for (; seconds < 120 && !enough(); ++seconds) {
            for (int block = 0; block < 100; ++block) {
                fake.deliverSystem(sys.view);
                fake.deliverMic(mic.view);
            }
            std::this_thread::sleep_for(pause);
        }
        return seconds;
    }

    std::filesystem::path dir_;
};

// 80 MiB hold about 25 s of a two-source recording beside the room kept back, so the warning comes at once
// and the stop some 20 s in; what was kept is finished into its files, on the same disk.
TEST_F(DiskTest, ALowDiskIsToldAndAFullOneEndsTheRecordingWithItsFiles) {
    SmallDisk disk(dir_ / "disk", "80m");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs of its own for the test: " << disk.error();
    const std::string out = disk.path("rec.wav");
    StreamCapture err(STDERR_FILENO);
    Recording rec(out);
    ASSERT_TRUE(rec.cap);
    const int delivered =
        record(rec.fake, std::chrono::milliseconds(200), [&] { return rec.stopAsked.load(); });
    // Samples that come after the stop was asked for are not kept.
    record(rec.fake, std::chrono::milliseconds(0), [n = 0]() mutable { return n++ == 3; });
    auto finished = rec.cap->finishAndExit();
    err.restore();
    ASSERT_TRUE(finished && finished->ok()) << err.text();
    const std::string text = err.text();
    EXPECT_NE(text.find("lumra-capture: [WARN] disk low: 0 min of recording space left in " +
                        (dir_ / "disk").string() + "\n"),
              std::string::npos)
        << text;
    const std::size_t full = text.find("lumra-capture: [WARN] disk full: stopped taking samples after ");
    ASSERT_NE(full, std::string::npos) << text;
    EXPECT_NE(text.find(" s; finishing what was recorded\n", full), std::string::npos) << text;
    EXPECT_EQ(text.find("[WARN] journal:"), std::string::npos) << text;
    EXPECT_LT(full, text.find("wrote channels →")) << text;
    auto mix = openWav16(out);
    ASSERT_TRUE(mix);
    const double seconds = static_cast<double>(mix->samples->size()) / 48000.0;
    EXPECT_GT(seconds, 10.0);
    EXPECT_LE(seconds, delivered + 1.0);
    for (const char* file : {"rec.mic.wav", "rec.sys.wav"})
        EXPECT_TRUE(std::filesystem::exists(disk.path(file)));
    EXPECT_FALSE(std::filesystem::exists(journalPath(out)));
}

// The disk filled by another program between two checks: the journal cannot take the next block, no more
// samples are taken, and what it kept stays on disk until there is room for the files.
TEST_F(DiskTest, ADiskFilledBehindItsBackKeepsTheJournalUntilThereIsRoom) {
    SmallDisk disk(dir_ / "disk", "160m");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs of its own for the test: " << disk.error();
    const std::string out = disk.path("rec.wav");
    StreamCapture err(STDERR_FILENO);
    Recording rec(out);
    ASSERT_TRUE(rec.cap);
    record(rec.fake, std::chrono::milliseconds(100), [n = 0]() mutable { return n++ == 5; });
    disk.fill("other-program");
    record(rec.fake, std::chrono::milliseconds(100), [&] { return rec.stopAsked.load(); });
    auto finished = rec.cap->finishAndExit();
    err.restore();
    ASSERT_TRUE(finished);
    ASSERT_FALSE(finished->ok()) << err.text();
    EXPECT_NE(finished->error().find("; the recording is kept in " + journalPath(out) +
                                     " (lumra-capture --recover " + out + " writes it)"),
              std::string::npos)
        << finished->error();
    EXPECT_NE(err.text().find("[WARN] disk full: stopped taking samples after "), std::string::npos)
        << err.text();
    EXPECT_FALSE(std::filesystem::exists(out));

    std::filesystem::remove(disk.path("other-program"));
    StreamCapture again(STDERR_FILENO);
    auto recovered = recoverRecording(out);
    again.restore();
    ASSERT_TRUE(recovered.ok()) << recovered.error() << again.text();
    auto mix = openWav16(out);
    ASSERT_TRUE(mix);
    EXPECT_GE(mix->samples->size(), 5u * 48000u);
}

}  // namespace
}  // namespace lumra
