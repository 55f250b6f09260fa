// Runs the real lumra-capture binary and checks its standard streams, exit status and files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "audio/wav.h"
#include "core/format.h"
#include "test_support.h"

// Declared here so posix_spawn can hand the child the test process's own environment unchanged.
extern char** environ;

namespace lumra {
namespace {

using namespace lumra::test;

// Status stays -1 when the binary could not be spawned; otherwise it is the exit code, or 128 plus
// the signal number when the child was killed by a signal.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// `cwd`: the folder it runs in (the test's own when empty).
CliRun runCapture(const std::vector<std::string>& args, const std::string& cwd = "") {
    // Both streams go to fixed scratch files that each run truncates (O_TRUNC), so out and err
    // hold only this run's output, read back after the child has exited.
    const std::string outPath = scratchPath("stdout.txt"), errPath = scratchPath("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The folder change happens only in the child, so the test process keeps its own working
    // folder.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // Standard input comes from /dev/null, so a command that reads it gets end of file at once
    // instead of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The first argument is the binary's own path; `all` must outlive the spawn because argv
    // points into its strings.
    std::vector<std::string> all = {LUMRA_CAPTURE_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    CliRun run;
    if (posix_spawn(&pid, LUMRA_CAPTURE_PATH, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // Same convention as shells: a child killed by SIGKILL (9) reports 137, which no test case
        // expects.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = readBytes(outPath);
    run.err = readBytes(errPath);
    return run;
}

// Sample i is amplitude·sin(i·step); with step 0.05 one period is about 125.7 samples, roughly 382
// Hz at 48 kHz.
std::vector<float> tone(size_t n, float amplitude, float step) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = amplitude * std::sin(static_cast<float>(i) * step);
    return x;
}

TEST(Cli, NoArgumentsPrintsUsage) {
    const CliRun r = runCapture({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "lumra-capture [FAIL] usage: lumra-capture <out.wav> [--system] [--mic] [--mic-device <uid>] "
              "[--no-echo-cancel]\n");
}

// A command line that is no recording never starts one: nothing is written, wherever it runs.
TEST(Cli, CommandLinesThatAreNoRecordingWriteNothing) {
    // Every refused first argument yields "lumra-capture [FAIL] '" + that argument + this tail,
    // usage included, on standard error alone.
    const std::string refusedTail =
        "' is not an output file: the first argument is the file to record to and may not start with \"-\"; "
        "usage: lumra-capture <out.wav> [--system] [--mic] [--mic-device <uid>] [--no-echo-cancel]\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string outStart;  // what standard output begins with ("" for nothing at all)
        std::string err;       // all of standard error
    };
    // Only a prefix of the long help is compared here; it says <id> where the short usage on
    // standard error says <uid>, and both texts are matched exactly as written.
    const std::string help = "usage: lumra-capture <out.wav> [--system] [--mic] [--mic-device <id>]";
    // "--help" wins wherever it appears (third case), while any other first argument starting with
    // "-" is refused with status 1, even a real option such as --system or --mic-device.
    const Case cases[] = {
        {{"--help"}, 0, help, ""},
        {{"-h"}, 0, help, ""},
        {{"out.wav", "--mic", "--help"}, 0, help, ""},
        {{"--version"}, 0, "lumra-capture ", ""},
        {{"--system"}, 1, "", "lumra-capture [FAIL] '--system" + refusedTail},
        {{"--sytem", "out.wav"}, 1, "", "lumra-capture [FAIL] '--sytem" + refusedTail},
        {{"-"}, 1, "", "lumra-capture [FAIL] '-" + refusedTail},
        {{"--set-output-device"}, 1, "", "lumra-capture [FAIL] '--set-output-device" + refusedTail},
        {{"--SELF-TEST"}, 1, "", "lumra-capture [FAIL] '--SELF-TEST" + refusedTail},
        {{"--mic-device", "usb-mic"}, 1, "", "lumra-capture [FAIL] '--mic-device" + refusedTail},
        {{"--echo-cancel=enhanced", "out.wav"},
         1,
         "",
         "lumra-capture [FAIL] '--echo-cancel=enhanced" + refusedTail},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // Each case gets its own new folder, so is_empty at the end shows that this run wrote
        // nothing there; create_directory fails if the folder already exists, which the assertion
        // catches.
        const std::string cwd = scratchPath("no-recording-" + std::to_string(index++));
        ASSERT_TRUE(std::filesystem::create_directory(cwd));
        const CliRun r = runCapture(c.args, cwd);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        if (c.outStart.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            // rfind with position 0 only matches at the start, so comparing with 0 is a
            // starts-with test.
            EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << r.out;
            EXPECT_TRUE(r.out.ends_with("\n")) << r.out;
        }
        EXPECT_TRUE(std::filesystem::is_empty(cwd)) << "a file was written";
    }
    // The version is the build's, one line.
    const CliRun version = runCapture({"--version"});
    // Run without a folder, in the test's own, and must print exactly one newline.
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;
}

// The whole usage names every mode and option it takes, and the exit statuses.
TEST(Cli, HelpNamesEveryModeAndOption) {
    const CliRun r = runCapture({"--help"});
    ASSERT_EQ(r.status, 0);
    for (const char* word : {"--system", "--mic", "--mic-device", "--no-echo-cancel",
                             "--echo-cancel=enhanced", "--recover", "--watch", "--list-input-devices",
                             "--list-output-devices", "--set-output-device", "--process-files", "--self-test",
                             "--help", "-h", "--version", "SIGTERM", "SIGUSR1", "SIGUSR2", "Exit status"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

TEST(Cli, SelfTestPasses) {
    const CliRun r = runCapture({"out.wav", "--self-test"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    size_t passes = 0;
    // Each search restarts one character past the previous match, counting every occurrence;
    // exactly six passes are expected, plus the final ALL PASS line.
    for (size_t p = r.err.find("[self-test] PASS: "); p != std::string::npos;
         p = r.err.find("[self-test] PASS: ", p + 1))
        ++passes;
    EXPECT_EQ(passes, 6u);
    EXPECT_TRUE(r.err.ends_with("lumra-capture: [self-test] ALL PASS\n")) << r.err;
}

TEST(Cli, ProcessFilesRejectsUnusableInputs) {
    const std::string good = scratchPath("good.wav");
    // 4800 samples at 48 kHz, a tenth of a second of valid 16-bit input for the other slot.
    ASSERT_TRUE(writeWav16(tone(4800, 0.3f, 0.05f), 48000, good).ok());
    struct Case {
        const char* label;
        std::string bytes;  // written to the unusable file
        bool micIsBad;
    };
    // A valid mono 16-bit fmt chunk, reused by the oversized case, where a JUNK chunk claims
    // 0xfffffff0 bytes but only 300 follow.
    const std::string fmt16 = chunk("fmt ", fmtBody(1, 48000, 16));
    // micIsBad chooses which slot gets the broken file, and the expected message must name that
    // slot ("mic" or "sys"); the cases cover both.
    const Case cases[] = {
        {"truncated header", readBytes(good).substr(0, 40), true},
        {"24-bit", riff(chunk("fmt ", fmtBody(1, 48000, 24)) + chunk("data", std::string(300, '\1'))), false},
        {"8-bit", riff(chunk("fmt ", fmtBody(1, 48000, 8)) + chunk("data", std::string(300, '\1'))), true},
        {"zero channels", riff(chunk("fmt ", fmtBody(0, 48000, 16)) + chunk("data", std::string(300, '\1'))),
         false},
        {"oversized chunk", riff(fmt16 + "JUNK" + le32(0xfffffff0) + std::string(300, '\1')), true},
        {"garbage", std::string(4096, '\x5a'), false},
        {"4 000 000 000 Hz",
         riff(chunk("fmt ", fmtBody(1, 4000000000u, 16)) + chunk("data", std::string(960, '\1'))), true},
        {"7999 Hz", riff(chunk("fmt ", fmtBody(1, 7999, 16)) + chunk("data", std::string(960, '\1'))), true},
        {"384 001 Hz", riff(chunk("fmt ", fmtBody(1, 384001, 16)) + chunk("data", std::string(960, '\1'))),
         false},
    };
    // The enhanced canceller reads its inputs the same way.
    for (const std::string mode : {"", "--echo-cancel=enhanced"}) {
        for (const Case& c : cases) {
            const std::string bad = scratchPath("bad.wav"), out = scratchPath("cleaned.wav");
            writeBytes(bad, c.bytes);
            // Removing the output first means exists(out) below reflects only this case, not a
            // file left by an earlier one.
            unlink(out.c_str());
            const CliRun r = c.micIsBad ? runCapture({"--process-files", bad, good, out, mode})
                                        : runCapture({"--process-files", good, bad, out, mode});
            EXPECT_EQ(r.status, 1) << c.label << mode;
            EXPECT_EQ(r.err, std::string("lumra-capture [FAIL] ") +
                                 (c.micIsBad ? "cannot read mic wav: " : "cannot read sys wav: ") + bad +
                                 "\n")
                << c.label << mode;
            EXPECT_FALSE(exists(out)) << c.label << mode;
        }
    }
    // Inputs that are no regular file are refused at once instead of being read for ever.
    const std::string fifo = scratchPath("input.fifo");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // All three go in the microphone slot: a fifo with no writer would block a read, /dev/zero
    // never ends, and the scratch folder is a directory.
    for (const std::string& special : {fifo, std::string("/dev/zero"), scratchDir()}) {
        const CliRun r = runCapture({"--process-files", special, good, scratchPath("cleaned.wav")});
        EXPECT_EQ(r.status, 1) << special;
        EXPECT_EQ(r.err, "lumra-capture [FAIL] cannot read mic wav: " + special + "\n");
    }
    // With both inputs missing only the microphone is reported, so the microphone file is checked
    // first.
    const CliRun missing = runCapture({"--process-files", scratchPath("missing.wav"),
                                       scratchPath("also-missing.wav"), scratchPath("cleaned.wav")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "lumra-capture [FAIL] cannot read mic wav: " + scratchPath("missing.wav") + "\n");
}

// A file that could not be written is never announced as written.
TEST(Cli, FailuresToWriteEndWithAnErrorAndNoFile) {
    const std::string good = scratchPath("w-good.wav");
    ASSERT_TRUE(writeWav16(tone(4800, 0.3f, 0.05f), 48000, good).ok());
    // The parent folder does not exist, so the output cannot be created.
    const std::string nowhere = scratchPath("no-such-folder/cleaned.wav");
    const CliRun cleaned = runCapture({"--process-files", good, good, nowhere});
    EXPECT_EQ(cleaned.status, 1);
    EXPECT_NE(cleaned.err.find("lumra-capture [FAIL] cannot write " + nowhere + ": cannot create " + nowhere),
              std::string::npos)
        << cleaned.err;
    // The success line must be absent even though the failure came after cleaning.
    EXPECT_EQ(cleaned.err.find("wrote cleaned mic"), std::string::npos) << cleaned.err;

    // A recording into a folder that cannot take it stops at once, before recording anything.
    const std::string recording = scratchPath("no-such-folder/x.wav");
    const CliRun capture = runCapture({recording, "--mic"});
    EXPECT_EQ(capture.status, 1);
    // A recording first creates a journal beside the target (x.journal); its failure is reported
    // as a prefix, before any audio.
    EXPECT_EQ(capture.err.rfind("lumra-capture [FAIL] cannot record to " + recording + ": cannot create " +
                                    scratchPath("no-such-folder/x.journal") + ": No such file or directory",
                                0),
              0u)
        << capture.err;
    EXPECT_FALSE(exists(recording));

    // Recovering a file that was never recorded fails with status 1 and a message naming it.
    const CliRun recover = runCapture({"--recover", scratchPath("never-recorded.wav")});
    EXPECT_EQ(recover.status, 1);
    EXPECT_EQ(
        recover.err.rfind("lumra-capture [FAIL] cannot recover " + scratchPath("never-recorded.wav"), 0), 0u)
        << recover.err;
}

TEST(Cli, ProcessFilesCleansAtTheMicrophoneRate) {
    // Stereo microphone at 48 kHz, system audio at 44.1 kHz (brought to 48 kHz): output mono at 48 kHz.
    const std::string mic = scratchPath("mic-stereo.wav"), sys = scratchPath("sys.wav"),
                      out = scratchPath("o.wav");
    std::vector<int16_t> frames;
    // 9600 interleaved frames, left then right, 0.2 s at 48 kHz; the cleaned output keeps 9600
    // mono samples at that rate.
    for (int i = 0; i < 9600; ++i) {
        frames.push_back(static_cast<int16_t>(8000 * std::sin(i * 0.031)));
        frames.push_back(static_cast<int16_t>(4000 * std::sin(i * 0.017)));
    }
    writeBytes(mic, riff(chunk("fmt ", fmtBody(2, 48000, 16)) + chunk("data", pcm16(frames))));
    // 44100 samples at 44.1 kHz is one second of system audio, longer than the microphone.
    ASSERT_TRUE(writeWav16(tone(44100, 0.2f, 0.07f), 44100, sys).ok());
    const CliRun r = runCapture({"--process-files", mic, sys, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // Only the start of the [aec] line is fixed; its values after "applied=" are not compared.
    EXPECT_EQ(r.err.rfind("lumra-capture: process-files: mic 9600@48000 + sys 44100@44100\n"
                          "lumra-capture: [aec] applied=",
                          0),
              0u)
        << r.err;
    EXPECT_TRUE(r.err.ends_with("\nlumra-capture: wrote cleaned mic → " + out + "\n")) << r.err;
    const auto cleaned = readWav16(out);
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(cleaned->rate, 48000.0);
    EXPECT_EQ(cleaned->samples.size(), 9600u);
}

TEST(Cli, ProcessFilesEnhancedRemovesTheEcho) {
    // The far end is heard 30 ms late at half its level; the system file is at 48 kHz, or at 24 kHz (every
    // second sample) and brought to the microphone's rate by the enhanced mode.
    const std::vector<float> far = lowNoise(4 * 48000, 21);
    std::vector<float> mic(far.size(), 0.0f), half;
    // 1440 samples at 48 kHz is 30 ms; the microphone holds nothing but the echo, so whatever
    // energy remains after cleaning is residual echo.
    for (size_t i = 1440; i < far.size(); ++i) mic[i] = 0.5f * far[i - 1440];
    // Keeping the even-indexed samples gives 96000 samples, the same four seconds at 24 kHz.
    for (size_t i = 0; i < far.size(); i += 2) half.push_back(far[i]);
    struct Case {
        const char* label;
        const std::vector<float>& sys;
        double sysRate;
    };
    // Case holds references, which stay valid because far and half outlive the loop.
    for (const Case& c : {Case{"same rate", far, 48000}, Case{"system at 24 kHz", half, 24000}}) {
        const std::string micPath = scratchPath("e-mic.wav"), sysPath = scratchPath("e-sys.wav"),
                          out = scratchPath("e-out.wav");
        ASSERT_TRUE(writeWav16(mic, 48000, micPath).ok());
        ASSERT_TRUE(writeWav16(c.sys, c.sysRate, sysPath).ok());
        const CliRun r = runCapture({"--process-files", micPath, sysPath, out, "--echo-cancel=enhanced"});
        EXPECT_EQ(r.status, 0) << c.label << r.err;
        EXPECT_EQ(
            r.err.rfind(formatString("lumra-capture: process-files: mic 192000@48000 + sys %zu@%d "
                                     "(enhanced)\nlumra-capture: [aec] enhanced applied=yes delayMs=30.0 ",
                                     c.sys.size(), static_cast<int>(c.sysRate)),
                        0),
            0u)
            << c.label << r.err;
        EXPECT_TRUE(r.err.ends_with("\nlumra-capture: wrote cleaned mic → " + out + "\n")) << r.err;
        const auto cleaned = readWav16(out);
        ASSERT_TRUE(cleaned) << c.label;
        ASSERT_EQ(cleaned->samples.size(), mic.size()) << c.label;
        double before = 0, after = 0;
        // The first 48000 samples (one second) are left out of the comparison.
        for (size_t i = 48000; i < mic.size(); ++i) {
            before += static_cast<double>(mic[i]) * mic[i];
            after += static_cast<double>(cleaned->samples[i]) * cleaned->samples[i];
        }
        // Above 30 dB means the residual energy is below a thousandth of the echo's.
        EXPECT_GT(10.0 * std::log10(before / after), 30.0) << c.label;
    }
}

TEST(Cli, ProcessFilesWithShortInputsRewritesTheMicrophone) {
    const std::string mic = scratchPath("short-mic.wav"), sys = scratchPath("short-sys.wav"),
                      out = scratchPath("s.wav");
    // 1000 and 5000 samples at 16 kHz; the expected standard error below has no [aec] line, so the
    // output is only the microphone re-encoded.
    ASSERT_TRUE(writeWav16(tone(1000, 0.4f, 0.1f), 16000, mic).ok());
    ASSERT_TRUE(writeWav16(tone(5000, 0.4f, 0.1f), 16000, sys).ok());
    const CliRun r = runCapture({"--process-files", mic, sys, out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "lumra-capture: process-files: mic 1000@16000 + sys 5000@16000\n"
              "lumra-capture: wrote cleaned mic → " +
                  out + "\n");
    // Re-encoded: read back at 1/32768, written again at 32767.
    const auto in = readWav16(mic), written = readWav16(out);
    ASSERT_TRUE(in && written);
    ASSERT_EQ(written->samples.size(), in->samples.size());
    for (size_t i = 0; i < in->samples.size(); ++i) {
        // The cast truncates toward zero: a read value of −0.5 (−16384/32768) times 32767 is
        // −16383.5, which becomes −16383 and reads back as −16383/32768, so exact equality holds.
        const auto again = static_cast<int16_t>(in->samples[i] * 32767.0f);
        ASSERT_EQ(written->samples[i], again / 32768.0f) << i;
    }
}

}  // namespace
}  // namespace lumra
