// The journal that keeps a recording safe while it runs: what it gives back after a crash, how it treats a
// damaged or hostile file, and that the capture session removes it only once the files are on disk.
#include "capture/sample_journal.h"
#include "capture/journal_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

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

std::vector<float> ramp(std::size_t n, float start) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = start + 0.001f * static_cast<float>(i % 500);
    return v;
}

class JournalTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = lumra::testing::makeTempDir("lumra-journal"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Two system blocks, then the microphone starting 100 samples later, then one more of each.
    std::string writeJournal(bool echoCancel) {
        auto journal = SampleJournal::create(path("rec.journal"), echoCancel);
        EXPECT_TRUE(journal.ok()) << journal.error();
        journal.value()->append(TrackId::system, 48000, 0, ramp(480, 0.1f));
        journal.value()->append(TrackId::system, 48000, 0, ramp(480, 0.2f));
        journal.value()->append(TrackId::mic, 44100, 100, ramp(441, -0.1f));
        journal.value()->append(TrackId::system, 48000, 0, ramp(480, 0.3f));
        journal.value()->append(TrackId::mic, 44100, 0, ramp(441, -0.2f));
        EXPECT_TRUE(journal.value()->close().ok());
        return path("rec.journal");
    }
    std::string writeJournalAgain() {
        std::filesystem::remove(path("rec.journal"));
        return writeJournal(true);
    }

    std::filesystem::path dir_;
};

TEST_F(JournalTest, GivesBackBothTracksAlignedAsTheyWereRecorded) {
    const std::string file = writeJournal(false);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto read = readJournal(file);
    ASSERT_TRUE(read.ok()) << read.error();
    const CapturedAudio& audio = read.value().audio;
    EXPECT_FALSE(read.value().echoCancel);
    EXPECT_FALSE(read.value().cutShort);
    ASSERT_EQ(audio.sys.size(), 3 * 480u);
    ASSERT_EQ(audio.mic.size(), 100 + 2 * 441u);
    EXPECT_EQ(audio.sysRate, 48000);
    EXPECT_EQ(audio.micRate, 44100);
    EXPECT_EQ(audio.sys[480], ramp(480, 0.2f)[0]);
    EXPECT_EQ(audio.mic[99], 0.0f);
    EXPECT_EQ(audio.mic[100], ramp(441, -0.1f)[0]);
    EXPECT_EQ(audio.mic.back(), ramp(441, -0.2f).back());
    EXPECT_TRUE(readJournal(writeJournalAgain()).value().echoCancel);
}

// Records: system 480, system 480, microphone 441 (lead 100), system 480, microphone 441. Damage costs only
// what it hits: what the last flush did not complete is left out at the end; a damaged stretch inside is
// skipped, and silence stands for what it held, so that every intact sample keeps its place on the timeline.
TEST_F(JournalTest, DamageCostsOnlyWhatItHits) {
    const std::string file = writeJournal(true);
    const auto full = std::filesystem::file_size(file);
    const std::size_t sysRecord = 32 + 480 * 4, micRecord = 32 + 441 * 4;
    const std::size_t micFirst = 24 + 2 * sysRecord;  // the third record
    auto flip = [&](std::size_t at, char value) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(at));
        f.put(value);
    };
    struct Damage {
        const char* label;
        std::function<void()> apply;
        bool cutShort;
        std::size_t sys, mic;  // track lengths
        int64_t lostSys, lostMic;
        bool header;
    };
    const Damage cases[] = {
        {"last record cut short", [&] { std::filesystem::resize_file(file, full - 7); }, true, 3 * 480,
         100 + 441, 0, 0, false},
        {"zeros where the last flush did not reach",
         [&] {
             std::filesystem::resize_file(file, full - micRecord);
             std::filesystem::resize_file(file, full);
         },
         true, 3 * 480, 100 + 441, 0, 0, false},
        {"a flipped sample bit in the microphone's first record", [&] { flip(micFirst + 32 + 17, '\x55'); },
         false, 3 * 480, 100 + 2 * 441, 0, 100 + 441, false},
        {"the first record's magic damaged", [&] { flip(24 + 1, 'X'); }, false, 3 * 480, 100 + 2 * 441, 480,
         0, false},
        {"the microphone's first record's count damaged", [&] { flip(micFirst + 13, '\x7f'); }, false,
         3 * 480, 100 + 2 * 441, 0, 100 + 441, false},
        {"the file header damaged", [&] { flip(3, 'x'); }, false, 3 * 480, 100 + 2 * 441, 0, 0, true},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.label);
        writeJournalAgain();
        c.apply();
        auto read = readJournal(file);
        ASSERT_TRUE(read.ok()) << read.error();
        const RecoveredRecording& r = read.value();
        EXPECT_EQ(r.cutShort, c.cutShort);
        EXPECT_EQ(r.damage.header, c.header);
        EXPECT_EQ(r.damage.stretches, c.lostSys + c.lostMic > 0 ? 1u : 0u);
        ASSERT_EQ(r.audio.sys.size(), c.sys);
        ASSERT_EQ(r.audio.mic.size(), c.mic);
        EXPECT_EQ(r.damage.lostSys, c.lostSys);
        EXPECT_EQ(r.damage.lostMic, c.lostMic);
        EXPECT_EQ(r.audio.sysRate, 48000);
        EXPECT_EQ(r.audio.micRate, 44100);
        // Intact samples where they were recorded; silence where the damage was.
        EXPECT_EQ(r.audio.sys[960], ramp(480, 0.3f)[0]);
        EXPECT_EQ(r.audio.sys[0], c.lostSys > 0 ? 0.0f : ramp(480, 0.1f)[0]);
        if (c.mic > 541) {
            EXPECT_EQ(r.audio.mic[541], ramp(441, -0.2f)[0]);
        }
        EXPECT_EQ(r.audio.mic[100], c.lostMic > 0 ? 0.0f : ramp(441, -0.1f)[0]);
    }
}

TEST_F(JournalTest, RefusesWhatIsNoJournalWithoutBlocking) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::ofstream(path("text")) << "hello, this is not a journal at all";
    for (const std::string& p : {path("fifo"), path("text"), path("missing"), std::string("/dev/zero")}) {
        auto read = readJournal(p);
        EXPECT_FALSE(read.ok()) << p;
    }
    // An existing journal is never overwritten by a new recording.
    writeJournal(false);
    auto again = SampleJournal::create(path("rec.journal"), false);
    EXPECT_FALSE(again.ok());
    EXPECT_EQ(readJournal(path("rec.journal")).value().audio.sys.size(), 3 * 480u);
}

TEST_F(JournalTest, NamesFollowTheOutput) {
    EXPECT_EQ(journalPath("/r/lumra-1.wav"), "/r/lumra-1.journal");
    EXPECT_EQ(journalPath("/r/take"), "/r/take.journal");
    EXPECT_EQ(journalPath("/r/take.WAV"), "/r/take.WAV.journal");
}

// Pause marks add up to the time left out; one without its end says the recording ended paused; a damaged
// one ends the reading like any damaged record.
TEST_F(JournalTest, PauseMarksTellWhatWasLeftOut) {
    struct Case {
        const char* label;
        std::vector<double> pauses;  // each: the seconds of a pause that ended; negative: one still open
        double paused;
        bool endedPaused;
    };
    const Case cases[] = {
        {"no pause", {}, 0, false},
        {"two pauses", {1.5, 2.25}, 3.75, false},
        {"ended in a pause", {1.5, -1}, 1.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(path("p.journal"));
        auto made = SampleJournal::create(path("p.journal"), true);
        ASSERT_TRUE(made.ok());
        auto& journal = *made.value();
        const std::vector<float> block(480, 0.25f);
        journal.append(TrackId::system, 48000, 0, block);
        for (double pause : c.pauses) {
            journal.appendPause(0.01);
            if (pause >= 0) journal.appendResume(pause);
            journal.append(TrackId::system, 48000, 0, block);
        }
        ASSERT_TRUE(journal.close().ok());
        auto read = readJournal(path("p.journal"));
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_DOUBLE_EQ(read.value().pausedSeconds, c.paused);
        EXPECT_EQ(read.value().endedPaused, c.endedPaused);
        EXPECT_EQ(read.value().audio.sys.size(), 480 * (c.pauses.size() + 1));
        EXPECT_FALSE(read.value().cutShort);
    }
    // A flipped bit in a mark's value: that mark is skipped, the samples around it all kept.
    std::string bytes = lumra::testing::readText(path("p.journal"));
    const std::size_t mark = 24 + 32 + 480 * 4;
    bytes[mark + 16] ^= 0x01;
    std::ofstream(path("p.journal"), std::ios::binary | std::ios::trunc) << bytes;
    auto read = readJournal(path("p.journal"));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value().audio.sys.size(), 3 * 480u);
    EXPECT_EQ(read.value().damage.stretches, 1u);
    EXPECT_EQ(read.value().damage.lostSys, 0);
    EXPECT_FALSE(read.value().cutShort);
}

// The capture session with its journal: removed after a finish that wrote the files, kept after one that
// could not.
TEST_F(JournalTest, TheSessionRemovesItOnlyAfterTheFilesAreWritten) {
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "files written" : "mix cannot be written");
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // A folder in the mix's place makes its final rename fail.
        if (!writable) std::filesystem::create_directories(path("rec.wav"));
        FakePlatform fake(platform::FakeScript{});
        auto journal = SampleJournal::create(journalPath(path("rec.wav")), false);
        ASSERT_TRUE(journal.ok());
        StreamCapture err(STDERR_FILENO);
        Capturer cap(fake, CaptureParams{path("rec.wav"), true, false, false, std::nullopt},
                     std::move(journal).value());
        cap.start();
        auto sys = platform::interleavedFloatBuffer(ramp(960, 0.1f), 2, 48000);
        ASSERT_TRUE(waitUntil([&] { return fake.deliverSystem(sys.view); }));
        auto finished = cap.finishAndExit();
        err.restore();
        ASSERT_TRUE(finished);
        EXPECT_EQ(finished->ok(), writable) << err.text();
        EXPECT_EQ(std::filesystem::exists(path("rec.journal")), !writable);
        if (!writable) {
            EXPECT_NE(finished->error().find("the recording is kept in " + path("rec.journal")),
                      std::string::npos)
                << finished->error();
            EXPECT_EQ(readJournal(path("rec.journal")).value().audio.sys.size(), 480u);
        }
    }
}

// One damaged byte early in the journal costs --recover the record it hit, not the recording: the files hold
// everything else, in place, and the recovery says what was lost.
TEST_F(JournalTest, RecoveryOfADamagedJournalKeepsTheRestAndSaysWhatWasLost) {
    auto journal = SampleJournal::create(path("rec.journal"), false);
    ASSERT_TRUE(journal.ok());
    for (int i = 0; i < 200; ++i) {
        journal.value()->append(TrackId::system, 48000, 0, ramp(480, 0.1f));
        journal.value()->append(TrackId::mic, 48000, 0, ramp(480, -0.3f));
    }
    ASSERT_TRUE(journal.value()->close().ok());
    {
        std::fstream f(path("rec.journal"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(24 + 2 * (32 + 480 * 4) + 32 + 100);  // in the second system record's samples
        f.put('\x7f');
    }
    StreamCapture err(STDERR_FILENO);
    auto recovered = recoverRecording(path("rec.wav"));
    err.restore();
    ASSERT_TRUE(recovered.ok()) << recovered.error();
    EXPECT_NE(
        err.text().find("lumra-capture: [WARN] journal: 1 damaged stretch skipped; 0.01 s of the system "
                        "audio and 0.00 s of the microphone lost, filled with silence so that the tracks "
                        "stay aligned\n"),
        std::string::npos)
        << err.text();
    auto sys = readWav16(path("rec.sys.wav")), mic = readWav16(path("rec.mic.wav"));
    ASSERT_TRUE(sys && mic);
    ASSERT_EQ(sys->samples.size(), 200u * 480u);
    EXPECT_EQ(mic->samples.size(), 200u * 480u);
    for (std::size_t i = 480; i < 960; ++i) ASSERT_EQ(sys->samples[i], 0.0f) << i;
    EXPECT_NE(sys->samples[960 + 250], 0.0f);
    EXPECT_FALSE(std::filesystem::exists(path("rec.journal")));
}

}  // namespace
}  // namespace lumra
