/*
 * Tests for the capturer, driven through a FakePlatform whose script lists the input devices, the
 * system default and any failures to inject. Each test builds a Capturer over that fake, a fresh
 * journal and a set of CaptureParams, calls start(), then pushes buffers through deliverSystem and
 * deliverMic, whose false result means no stream is open to take them. The results are checked in
 * four places: snapshot() for the in-memory tracks, readJournal for what a recovery would rebuild,
 * the log captured from standard error, and the WAV files written by finishAndExit. The log is
 * read after err.restore(), which flushes pending output and returns standard error to the
 * terminal.
 */
#include "capture/capturer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "audio/wav.h"
#include "capture/journal_reader.h"
#include "capture_test_support.h"
#include "platform/fake/fake_platform.h"

namespace lumra {
namespace {

using lumra::testing::StreamCapture;
using lumra::testing::waitUntil;
using platform::DeviceInfo;
using platform::FakePlatform;
using platform::FakeScript;

// Every device built here has the same fixed numbers and an empty last field, so the cases differ
// only in id, name and properties, and the properties are what the default-microphone rule looks
// at.
DeviceInfo input(std::string id, std::string name, std::map<std::string, std::string> properties) {
    return {std::move(id), std::move(name), 44100, 1, std::move(properties), std::nullopt};
}

// A laptop with its built-in microphone and a Bluetooth headset chosen as the system input.
FakeScript laptopWithHeadset() {
    // The Bluetooth headset is the system default, which the capturer passes over for the internal
    // PCI microphone; tests that expect "alsa_input.pci" and the "avoid Bluetooth HFP downgrade"
    // line rest on this script.
    FakeScript script;
    script.inputs.devices = {
        input("bluez_source.headset", "Headset", {{"device.bus", "bluetooth"}, {"device.api", "bluez"}}),
        input("alsa_input.usb", "USB Mic", {{"device.bus", "usb"}}),
        input("alsa_input.pci", "Built-in Mic", {{"device.bus", "pci"}, {"device.form_factor", "internal"}}),
    };
    script.inputs.defaultId = "bluez_source.headset";
    return script;
}

// Each value is step times the frame index modulo 100, equal across the channels of a frame: with
// 2 channels, i = 5 is frame 2 and gives 2 * step. The pattern repeats every 100 frames.
std::vector<float> ramp(std::size_t frames, uint32_t channels, float step) {
    std::vector<float> out(frames * channels);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = step * static_cast<float>(i / channels % 100);
    return out;
}

// Each test gets its own temporary directory, removed with everything in it afterwards, so output
// and journal files never leak between tests.
class CapturerTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = lumra::testing::makeTempDir("lumra-capturer"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // The microphone and system tracks are expected beside this file as rec.mic.wav and
    // rec.sys.wav.
    std::string out() const { return (dir_ / "rec.wav").string(); }
    // A journal beside the output, in place of one an earlier case left.
    std::unique_ptr<SampleJournal> journal() const {
        // The cases in a loop reuse the same output path, so a journal left by the previous case
        // must be deleted before a new one is created there.
        std::filesystem::remove(journalPath(out()));
        auto made = SampleJournal::create(journalPath(out()), false);
        EXPECT_TRUE(made.ok()) << made.error();
        // On failure the expectation above already marks the test failed, and the capturer gets a
        // null journal.
        return made.ok() ? std::move(made).value() : nullptr;
    }
    CaptureParams params(bool system, bool mic, std::optional<std::string> micDevice, bool echoCancel) const {
        // The order is output, system, microphone, echo cancellation, then the chosen device,
        // which is how the aggregate initialiser fills CaptureParams.
        return {out(), system, mic, echoCancel, std::move(micDevice)};
    }
    std::filesystem::path dir_;
};

TEST_F(CapturerTest, RecordsBothSourcesAndFinishesOnce) {
    FakePlatform fake(laptopWithHeadset());
    StreamCapture err(STDERR_FILENO);
    Capturer cap(fake, params(true, true, std::nullopt, false), journal());
    cap.start();
    // 480 stereo frames at 48000 Hz and 441 mono frames at 44100 Hz are each 10 ms, so 100 buffers
    // of either make one second.
    auto sys = platform::interleavedFloatBuffer(ramp(480, 2, 0.001f), 2, 48000);
    auto mic = platform::interleavedFloatBuffer(ramp(441, 1, 0.002f), 1, 44100);
    // The system stream opens after start() returns, so the first delivery is retried until one is
    // taken; the microphone is delivered at once.
    ASSERT_TRUE(waitUntil([&] { return fake.deliverSystem(sys.view); }));
    for (int i = 0; i < 99; ++i) ASSERT_TRUE(fake.deliverSystem(sys.view));
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(fake.deliverMic(mic.view));
    CapturedAudio so_far = cap.snapshot();
    // 100 buffers of 480 frames give 48000 samples, one per frame although the buffers carry two
    // channels.
    EXPECT_EQ(so_far.sys.size(), 48000u);
    EXPECT_EQ(so_far.mic.size(), 44100u);
    EXPECT_EQ(so_far.sysRate, 48000);
    EXPECT_EQ(so_far.micRate, 44100);

    auto finished = cap.finishAndExit();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(finished->ok()) << finished->error();
    // The second finish yields an empty optional: finishing happens once.
    EXPECT_FALSE(cap.finishAndExit());
    err.restore();
    EXPECT_TRUE(fake.micStopped());
    EXPECT_TRUE(fake.systemStopped());
    EXPECT_EQ(fake.openedMicId(), "alsa_input.pci");
    EXPECT_EQ(fake.openedMonitor(), "speakers.monitor");

    const std::string text = err.text();
    for (const char* line : {"default mic → built-in (Built-in Mic) to avoid Bluetooth HFP downgrade\n",
                             "mic capture started: Built-in Mic\n", "system capture started\n",
                             "format[system]: 48000Hz ch=2 bits=32 float=true int=false planar=false\n",
                             "format[mic]: 44100Hz ch=1 bits=32 float=true int=false planar=false\n",
                             "resampling mic 44100Hz → 48000Hz\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // The format line appears once though 100 system buffers arrived.
    EXPECT_EQ(text.find("format[system]"), text.rfind("format[system]")) << "format line printed once";
    for (const char* name : {"rec.wav", "rec.mic.wav", "rec.sys.wav"}) {
        // The microphone track, recorded at 44100 Hz, comes out at 48000 Hz like the others, so
        // all three files hold the same second.
        auto wav = readWav16((dir_ / name).string());
        ASSERT_TRUE(wav) << name;
        EXPECT_EQ(wav->rate, 48000) << name;
        EXPECT_EQ(wav->samples.size(), 48000u) << name;
    }
}

TEST_F(CapturerTest, TheLaterSourceStartsWithSilenceSoTheTracksShareATimeline) {
    FakePlatform fake(laptopWithHeadset());
    StreamCapture err(STDERR_FILENO);
    Capturer cap(fake, params(true, true, std::nullopt, false), journal());
    cap.start();
    auto mic = platform::interleavedFloatBuffer(std::vector<float>(480, 0.5f), 1, 48000);
    auto sys = platform::interleavedFloatBuffer(std::vector<float>(960, 0.5f), 2, 48000);
    mic.view.captureTime = 100.0;
    // The system starts 0.25 s after the microphone, which at 48000 Hz is 12000 frames of leading
    // silence.
    sys.view.captureTime = 100.25;
    ASSERT_TRUE(fake.deliverMic(mic.view));
    ASSERT_TRUE(waitUntil([&] { return fake.deliverSystem(sys.view); }));
    CapturedAudio audio = cap.snapshot();
    // 12000 silent frames plus the 480 frames of the buffer (960 floats over two channels).
    ASSERT_EQ(audio.sys.size(), 12000u + 480u);
    EXPECT_EQ(audio.sys[11999], 0.0f);
    EXPECT_EQ(audio.sys[12000], 0.5f);
    EXPECT_EQ(audio.mic.size(), 480u);
}

// One start-up scenario: the script, which sources to ask for, the requested microphone, the first
// log lines expected in order without the "lumra-capture: " prefix, and the device the fake should
// have opened, empty when none is.
struct SetUpCase {
    const char* label;
    FakeScript script;
    bool system;
    bool mic;
    std::optional<std::string> micDevice;
    std::vector<std::string> expectedLines;
    std::optional<std::string> expectedMicId;
};

TEST_F(CapturerTest, SetUpProblemsAreWarningsAndTheRunGoesOn) {
    FakeScript denied;
    // Each script below breaks one step of setting up a source; the cases pair it with only that
    // source enabled, so nothing gets recorded.
    denied.microphoneAccess = platform::MicrophoneAccess::denied;
    FakeScript contentError;
    contentError.monitorError = "Connection refused";
    FakeScript noOutput;
    noOutput.monitor.reset();
    FakeScript addFails;
    addFails.systemCreateError = "Bad state";
    FakeScript startFails;
    startFails.systemStartError = "No such entity";
    FakeScript micFails = laptopWithHeadset();
    micFails.micStartError = "Timeout";
    FakeScript usbOnly;
    usbOnly.inputs.devices = {input("alsa_input.usb", "USB Mic", {{"device.bus", "usb"}})};
    usbOnly.inputs.defaultId = "alsa_input.usb";

    const std::vector<SetUpCase> cases = {
        {"access denied",
         denied,
         false,
         true,
         std::nullopt,
         {"[WARN] microphone permission denied"},
         std::nullopt},
        {"server error",
         contentError,
         true,
         false,
         std::nullopt,
         {"[WARN] shareable content: Connection refused — system audio disabled."},
         std::nullopt},
        {"no default output",
         noOutput,
         true,
         false,
         std::nullopt,
         {"[WARN] no display; system audio disabled"},
         std::nullopt},
        {"stream cannot be made",
         addFails,
         true,
         false,
         std::nullopt,
         {"[WARN] addStreamOutput: Bad state"},
         std::nullopt},
        {"stream cannot start",
         startFails,
         true,
         false,
         std::nullopt,
         {"[WARN] startCapture: No such entity"},
         std::nullopt},
        {"microphone cannot start",
         micFails,
         false,
         true,
         std::nullopt,
         {"default mic → built-in (Built-in Mic) to avoid Bluetooth HFP downgrade",
          "[WARN] mic input: Timeout"},
         "alsa_input.pci"},
        {"unknown device id",
         laptopWithHeadset(),
         false,
         true,
         "nope",
         {"default mic → built-in (Built-in Mic) to avoid Bluetooth HFP downgrade",
          "[WARN] mic device 'nope' not found; using default", "mic capture started: Built-in Mic"},
         "alsa_input.pci"},
        {"named device",
         laptopWithHeadset(),
         false,
         true,
         "alsa_input.usb",
         {"mic capture started: USB Mic"},
         "alsa_input.usb"},
        {"no built-in input: the system default, silently",
         usbOnly,
         false,
         true,
         std::nullopt,
         {"mic capture started: USB Mic"},
         "alsa_input.usb"},
        {"no input at all",
         FakeScript{},
         false,
         true,
         "",
         {"[WARN] no microphone device available"},
         std::nullopt},
    };
    // A fresh fake, log capture and journal per case, all destroyed before the next one begins.
    for (const SetUpCase& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform fake(c.script);
        StreamCapture err(STDERR_FILENO);
        Capturer cap(fake, params(c.system, c.mic, c.micDevice, false), journal());
        cap.start();
        const std::string last = "lumra-capture: " + c.expectedLines.back() + "\n";
        // The result is not checked: if the last line never appears, the line-by-line comparison
        // below reports it.
        waitUntil([&] { return err.text().find(last) != std::string::npos; });
        auto finished = cap.finishAndExit();
        err.restore();
        auto lines = lumra::testing::linesOf(err.text());
        ASSERT_GE(lines.size(), c.expectedLines.size());
        // Lines are compared from the start of the log, so each expected line must be exactly the
        // next one written.
        for (std::size_t i = 0; i < c.expectedLines.size(); ++i)
            EXPECT_EQ(lines[i], "lumra-capture: " + c.expectedLines[i]);
        EXPECT_EQ(fake.openedMicId(), c.expectedMicId);
        // Nothing was recorded: the finish says so and claims no file.
        ASSERT_TRUE(finished);
        ASSERT_FALSE(finished->ok());
        EXPECT_EQ(finished->error(), kNothingRecorded);
        // A run that recorded nothing leaves no output file behind.
        EXPECT_FALSE(std::filesystem::exists(out()));
    }
}

TEST_F(CapturerTest, KeepsWhatWasRecordedWhenAStreamDies) {
    FakePlatform fake(laptopWithHeadset());
    StreamCapture err(STDERR_FILENO);
    Capturer cap(fake, params(true, true, std::nullopt, false), journal());
    cap.start();
    auto sys = platform::interleavedFloatBuffer(ramp(4800, 2, 0.001f), 2, 48000);
    auto mic = platform::interleavedFloatBuffer(ramp(4800, 1, 0.001f), 1, 48000);
    ASSERT_TRUE(waitUntil([&] { return fake.deliverSystem(sys.view); }));
    ASSERT_TRUE(fake.deliverMic(mic.view));
    // Both streams end with an error after one buffer each; the system stream then refuses further
    // buffers.
    ASSERT_TRUE(fake.endSystem("Connection terminated"));
    ASSERT_TRUE(fake.endMic("Connection terminated"));
    EXPECT_FALSE(fake.deliverSystem(sys.view));
    auto finished = cap.finishAndExit();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(finished->ok()) << finished->error();
    err.restore();
    const std::string text = err.text();
    EXPECT_NE(text.find("lumra-capture: [WARN] system stream stopped: Connection terminated\n"),
              std::string::npos);
    EXPECT_NE(text.find("lumra-capture: [WARN] mic stream stopped: Connection terminated\n"),
              std::string::npos);
    auto mix = readWav16(out());
    ASSERT_TRUE(mix);
    // The mix keeps the 4800 frames recorded before the streams died.
    EXPECT_EQ(mix->samples.size(), 4800u);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "rec.sys.wav"));
}

// 375 frames at 48000 Hz last exactly 2^-7 s, so capture times add up without rounding.
constexpr std::size_t kFrames = 375;
// Steady levels, so that each track's silence is told from its sound at a glance.
platform::OwnedSampleBuffer systemBuffer() {
    return platform::interleavedFloatBuffer(std::vector<float>(2 * kFrames, 0.5f), 2, 48000);
}
platform::OwnedSampleBuffer micBuffer() {
    return platform::interleavedFloatBuffer(std::vector<float>(kFrames, 0.25f), 1, 48000);
}

// Both sources send one 375-frame buffer at time 100.0, the server goes away, and on its return
// each track is padded with zeros for the time it missed.
TEST_F(CapturerTest, AfterALostServerItReconnectsAndPadsTheGapInBothTracksAndTheJournal) {
    FakePlatform fake(laptopWithHeadset());
    StreamCapture err(STDERR_FILENO);
    Capturer cap(fake, params(true, true, std::nullopt, false), journal());
    cap.start();
    auto sys = systemBuffer();
    auto mic = micBuffer();
    sys.view.captureTime = mic.view.captureTime = 100.0;
    ASSERT_TRUE(waitUntil([&] { return fake.deliverSystem(sys.view); }));
    ASSERT_TRUE(fake.deliverMic(mic.view));

    fake.loseServer("Connection terminated");
    EXPECT_FALSE(fake.deliverSystem(sys.view));
    // The capturer must have noticed the loss before the server returns, or there would be no
    // reconnection to test.
    ASSERT_TRUE(waitUntil([&] { return err.text().find("sound server lost") != std::string::npos; }));
    fake.serverBack();
    // Back two seconds after the last buffer ended; the microphone a quarter second later than the system.
    sys.view.captureTime = 102.0 + kFrames / 48000.0;
    mic.view.captureTime = 102.25 + kFrames / 48000.0;
    ASSERT_TRUE(waitUntil([&] { return fake.deliverSystem(sys.view); }));
    ASSERT_TRUE(waitUntil([&] { return fake.deliverMic(mic.view); }));

    CapturedAudio audio = cap.snapshot();
    const std::size_t sysGap = 96000, micGap = 108000;
    ASSERT_EQ(audio.sys.size(), kFrames + sysGap + kFrames);
    ASSERT_EQ(audio.mic.size(), kFrames + micGap + kFrames);
    EXPECT_EQ(audio.sys[kFrames - 1], 0.5f);
    EXPECT_EQ(std::count(audio.sys.begin() + kFrames, audio.sys.begin() + kFrames + sysGap, 0.0f), sysGap);
    EXPECT_EQ(audio.sys[kFrames + sysGap], 0.5f);
    EXPECT_EQ(std::count(audio.mic.begin() + kFrames, audio.mic.begin() + kFrames + micGap, 0.0f), micGap);
    EXPECT_EQ(audio.mic[kFrames + micGap], 0.25f);
    // A recovery would rebuild the same tracks, silence included.
    ASSERT_TRUE(waitUntil([&] {
        // The journal is written in the background, so the test polls until its tracks match the
        // snapshot.
        auto recovered = readJournal(journalPath(out()));
        return recovered.ok() && recovered.value().audio.sys == audio.sys &&
               recovered.value().audio.mic == audio.mic;
    }));

    auto finished = cap.finishAndExit();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(finished->ok()) << finished->error();
    err.restore();
    const std::string text = err.text();
    for (const char* line :
         {"lumra-capture: [WARN] system stream stopped: Connection terminated\n",
          "lumra-capture: [WARN] sound server lost (Connection terminated); keeping what was recorded, "
          "reconnecting "
          "when it is back\n",
          "lumra-capture: [WARN] sound server back after ",
          "lumra-capture: [WARN] system: padded 2.00 s of silence for the time without the sound server\n",
          "lumra-capture: [WARN] mic: padded 2.25 s of silence for the time without the sound server\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // A start line that occurs twice shows the stream was opened a second time after the server
    // came back.
    EXPECT_NE(text.find("mic capture started: Built-in Mic"), text.rfind("mic capture started: Built-in Mic"))
        << "opened again";
    EXPECT_NE(text.find("system capture started"), text.rfind("system capture started")) << "opened again";
    auto sysFile = readWav16((dir_ / "rec.sys.wav").string());
    ASSERT_TRUE(sysFile);
    EXPECT_EQ(sysFile->samples.size(), audio.sys.size());
    // A finish that succeeded removes the journal.
    EXPECT_FALSE(std::filesystem::exists(journalPath(out())));
}

TEST_F(CapturerTest, ASourceThatFirstDeliversAfterALostServerStartsWhereTheOtherOneIs) {
    FakePlatform fake(laptopWithHeadset());
    StreamCapture err(STDERR_FILENO);
    Capturer cap(fake, params(true, true, std::nullopt, false), journal());
    cap.start();
    auto sys = systemBuffer();
    auto mic = micBuffer();
    // Only the system sends before the loss, so the microphone track has nothing to extend from.
    sys.view.captureTime = 100.0;
    ASSERT_TRUE(waitUntil([&] { return fake.deliverSystem(sys.view); }));
    fake.loseServer("Connection terminated");
    fake.serverBack();
    // Longer than any start-up offset: after a loss it is still the place on the shared timeline.
    sys.view.captureTime = mic.view.captureTime = 190.0;
    ASSERT_TRUE(waitUntil([&] { return fake.deliverSystem(sys.view); }));
    ASSERT_TRUE(waitUntil([&] { return fake.deliverMic(mic.view); }));
    CapturedAudio audio = cap.snapshot();
    // The system track is 375 frames at 100.0, silence until 190.0, then 375 frames: 90 * 48000 -
    // 375 + 375 + 375 in all. The microphone, first heard at 190.0, is padded up to the same point
    // and ends at the same length.
    EXPECT_EQ(audio.sys.size(), 90 * 48000 + kFrames);
    EXPECT_EQ(audio.mic.size(), audio.sys.size());
    // The journal keeps that much silence too, though it is more than a start-up lead may be.
    ASSERT_TRUE(waitUntil([&] {
        auto recovered = readJournal(journalPath(out()));
        return recovered.ok() && recovered.value().audio.mic == audio.mic;
    }));
    cap.finishAndExit();
}

TEST_F(CapturerTest, AServerThatIsBackWithoutItsDefaultOutputYetIsGivenAMoment) {
    FakePlatform fake(laptopWithHeadset());
    StreamCapture err(STDERR_FILENO);
    Capturer cap(fake, params(true, false, std::nullopt, false), journal());
    cap.start();
    auto sys = systemBuffer();
    ASSERT_TRUE(waitUntil([&] { return fake.deliverSystem(sys.view); }));
    fake.loseServer("Connection terminated");
    // A restarting server answers before it has settled on its default output again.
    fake.setMonitor(std::nullopt);
    fake.serverBack();
    ASSERT_TRUE(waitUntil([&] { return fake.reconnectAttempts() > 0; }));
    // The monitor stays missing for 600 ms after the first attempt; the capturer must keep trying
    // through that and not disable system audio.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    fake.setMonitor("speakers.monitor");
    ASSERT_TRUE(waitUntil([&] { return fake.deliverSystem(sys.view); })) << err.text();
    cap.finishAndExit();
    err.restore();
    // "no display" is the warning for system audio given up for lack of an output, which must not
    // appear here.
    EXPECT_EQ(err.text().find("no display"), std::string::npos) << err.text();
}

TEST_F(CapturerTest, AStopWhileTheServerIsAwayFinishesWithWhatWasRecorded) {
    FakePlatform fake(laptopWithHeadset());
    StreamCapture err(STDERR_FILENO);
    Capturer cap(fake, params(true, true, std::nullopt, false), journal());
    cap.start();
    auto sys = systemBuffer();
    auto mic = micBuffer();
    ASSERT_TRUE(waitUntil([&] { return fake.deliverSystem(sys.view); }));
    ASSERT_TRUE(fake.deliverMic(mic.view));
    fake.loseServer("Connection terminated");
    ASSERT_TRUE(waitUntil([&] { return err.text().find("sound server lost") != std::string::npos; }));
    // 1200 ms at one attempt per 50 ms is about 24 attempts; the bounds of 10 and 26 allow for
    // scheduling delay while still catching a retry loop that runs faster.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    // Retries every 50 ms at first, so that a restarted server is recorded again at once, and no faster: no
    // busy loop while the server is away.
    EXPECT_GE(fake.reconnectAttempts(), 10);
    EXPECT_LE(fake.reconnectAttempts(), 26);

    auto finished = cap.finishAndExit();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(finished->ok()) << finished->error();
    err.restore();
    EXPECT_NE(err.text().find("lumra-capture: [WARN] stopped while the sound server was away ("),
              std::string::npos)
        << err.text();
    // A stop during the outage adds no silence for the time away.
    EXPECT_EQ(err.text().find("padded"), std::string::npos);
    for (const char* name : {"rec.wav", "rec.mic.wav", "rec.sys.wav"}) {
        auto wav = readWav16((dir_ / name).string());
        ASSERT_TRUE(wav) << name;
        // Each file holds just the one buffer recorded before the loss.
        EXPECT_EQ(wav->samples.size(), kFrames) << name;
    }
}

TEST_F(CapturerTest, AfterALostServerTheSameMicrophoneIsOpenedIfItIsBackElseTheDefault) {
    // Every device here is a USB microphone, so the built-in preference never applies and the
    // default is whatever the list names.
    auto usb = [](std::string id) { return input(id, "Mic " + id, {{"device.bus", "usb"}}); };
    struct Case {
        const char* label;
        platform::DeviceList inputsAfter;
        std::string expectedMic;
    };
    // In the first case "a" is still listed and is reopened though "b" is now the default; in the
    // second "a" is gone and the default "b" is taken.
    const Case cases[] = {
        {"still offered, though no longer the default", {{usb("a"), usb("b")}, "b"}, "a"},
        {"gone", {{usb("b")}, "b"}, "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeScript script;
        script.inputs = {{usb("a"), usb("b")}, "a"};
        FakePlatform fake(script);
        StreamCapture err(STDERR_FILENO);
        Capturer cap(fake, params(false, true, std::nullopt, false), journal());
        cap.start();
        ASSERT_EQ(fake.openedMicId(), "a");
        fake.loseServer("Connection terminated");
        fake.serverBack(c.inputsAfter);
        // The second start line is the one after the return (a microphone that is gone is waited for a few
        // seconds first).
        const std::string started = "mic capture started: ";
        // Ten seconds, above the usual five, because a microphone that is gone is waited for
        // before the default is opened.
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::string text = err.text();
                return text.find(started) != text.rfind(started);
            },
            std::chrono::milliseconds(10000)))
            << err.text();
        EXPECT_EQ(fake.openedMicId(), c.expectedMic);
        cap.finishAndExit();
    }
}

// A pause leaves the same stretch of the shared timeline out of both tracks, whichever buffers its samples
// arrive in: a click played into both sources at the same moment stays at the same sample.
TEST_F(CapturerTest, APauseLeavesTheSameStretchOutOfBothTracks) {
    FakePlatform fake(laptopWithHeadset());
    StreamCapture err(STDERR_FILENO);
    Capturer cap(fake, params(true, true, std::nullopt, false), journal());
    cap.start();
    // Capture times are given on the steady clock; the origin is one second ago, so the pause
    // below begins about 1 s after it, about 48000 frames in.
    const double origin =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() - 1.0;
    // Paused from about 1 s to 1.3 s after the origin.
    cap.pause();
    // Pausing and resuming twice checks that a repeated call changes nothing: the log below counts
    // one pause and one resume.
    cap.pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cap.resume();
    cap.resume();
    EXPECT_FALSE(cap.paused());

    // Three seconds of both sources at timeline positions [0, 144000); the microphone begins 78 ms later.
    // Clicks at 0.5 s and 2 s on the timeline, in both.
    constexpr std::size_t kTotal = 144000, kMicStart = 3750;
    auto deliver = [&](bool system, std::size_t from) {
        std::vector<float> frames(kFrames * (system ? 2 : 1), 0.1f);
        for (std::size_t click : {std::size_t{24000}, std::size_t{96000}}) {
            // Only the buffer whose 375 frames contain the click position gets it, written into
            // every channel of that frame.
            if (click < from || click >= from + kFrames) continue;
            for (std::size_t c = 0; c < (system ? 2u : 1u); ++c)
                frames[(click - from) * (system ? 2 : 1) + c] = 1.0f;
        }
        auto buffer = platform::interleavedFloatBuffer(frames, system ? 2 : 1, 48000);
        buffer.view.captureTime = origin + static_cast<double>(from) / 48000;
        return system ? fake.deliverSystem(buffer.view) : fake.deliverMic(buffer.view);
    };
    ASSERT_TRUE(waitUntil([&] { return deliver(true, 0); }));
    ASSERT_TRUE(deliver(false, kMicStart));
    // The buffers arrive after the pause has ended, so the stretch is left out according to their
    // capture times, not when they were delivered.
    for (std::size_t at = kFrames; at < kTotal; at += kFrames) ASSERT_TRUE(deliver(true, at));
    for (std::size_t at = kMicStart + kFrames; at < kTotal; at += kFrames) ASSERT_TRUE(deliver(false, at));

    const CapturedAudio audio = cap.snapshot();
    auto clicks = [](const std::vector<float>& track) {
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < track.size(); ++i)
            if (track[i] == 1.0f) at.push_back(i);
        return at;
    };
    const std::vector<std::size_t> sysClicks = clicks(audio.sys), micClicks = clicks(audio.mic);
    ASSERT_EQ(sysClicks.size(), 2u);
    EXPECT_EQ(sysClicks, micClicks);
    // The first click, at 0.5 s, comes before the pause at about 1 s and keeps its place.
    EXPECT_EQ(sysClicks[0], 24000u) << "before the pause nothing moves";
    EXPECT_EQ(audio.sys.size(), audio.mic.size());
    const std::size_t left = kTotal - audio.sys.size();
    // 14400 frames are the 0.3 s slept; 19200, 0.4 s, allows for the time the calls around the
    // sleep take.
    EXPECT_GE(left, 14400u) << "at least the 0.3 s paused";
    EXPECT_LE(left, 19200u);
    // The second click, at 2 s, lies after the pause and moves back by exactly what was left out,
    // in both tracks.
    EXPECT_EQ(sysClicks[1], 96000u - left);
    // The recovery rebuilds the same tracks and knows how long the pause was.
    ASSERT_TRUE(waitUntil([&] {
        auto recovered = readJournal(journalPath(out()));
        return recovered.ok() && recovered.value().audio.sys == audio.sys &&
               recovered.value().audio.mic == audio.mic;
    }));
    const auto recovered = readJournal(journalPath(out()));
    // Within 0.002 s, about 96 frames, of the stretch missing from the tracks.
    EXPECT_NEAR(recovered.value().pausedSeconds, static_cast<double>(left) / 48000, 0.002);
    EXPECT_FALSE(recovered.value().endedPaused);

    auto finished = cap.finishAndExit();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(finished->ok()) << finished->error();
    err.restore();
    const std::string text = err.text();
    const auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    };
    // Both times read 0.000 s because pause and resume happened before any buffer was recorded.
    EXPECT_EQ(count("lumra-capture: [pause] paused at 0.000 s\n"), 1u) << text;
    EXPECT_EQ(count("lumra-capture: [pause] resumed at 0.000 s after 0.3"), 1u) << text;
    const std::size_t account = text.find(" s paused in all, left out of the files\n");
    ASSERT_NE(account, std::string::npos) << text;
    // The pause summary must be written before the line reporting the written files.
    EXPECT_LT(account, text.find("lumra-capture: wrote ")) << text;
}

// An unplugged microphone: the default rule picks the next one, and the time between is silence.
TEST_F(CapturerTest, AMicrophoneThatGoesAwayIsReplacedByTheDefaultOne) {
    FakeScript script = laptopWithHeadset();
    FakePlatform fake(script);
    StreamCapture err(STDERR_FILENO);
    // The microphone is requested by id, so losing it is a device loss, not a server loss.
    Capturer cap(fake, params(true, true, std::string("alsa_input.usb"), false), journal());
    cap.start();
    ASSERT_EQ(fake.openedMicId(), "alsa_input.usb");
    auto sys = systemBuffer();
    auto mic = micBuffer();
    sys.view.captureTime = mic.view.captureTime = 100.0;
    ASSERT_TRUE(waitUntil([&] { return fake.deliverSystem(sys.view); }));
    ASSERT_TRUE(fake.deliverMic(mic.view));
    // Ending only the microphone stream with an error makes the capturer reopen one by the default
    // rule, which picks the built-in microphone over the headset.
    ASSERT_TRUE(fake.endMic("No such entity"));
    ASSERT_TRUE(waitUntil([&] { return fake.openedMicId() == "alsa_input.pci"; })) << err.text();
    // Half a second after the last buffer ended.
    mic.view.captureTime = 100.5 + kFrames / 48000.0;
    ASSERT_TRUE(waitUntil([&] { return fake.deliverMic(mic.view); }));
    const CapturedAudio audio = cap.snapshot();
    EXPECT_EQ(audio.mic.size(), kFrames + 24000 + kFrames);
    EXPECT_EQ(std::count(audio.mic.begin() + kFrames, audio.mic.begin() + kFrames + 24000, 0.0f), 24000);
    cap.finishAndExit();
    err.restore();
    const std::string text = err.text();
    for (const char* line :
         {"lumra-capture: [WARN] mic stream stopped: No such entity\n",
          "lumra-capture: default mic → built-in (Built-in Mic) to avoid Bluetooth HFP downgrade\n",
          "lumra-capture: mic capture started: Built-in Mic\n",
          "lumra-capture: [WARN] fallback mic: \"USB Mic\" went away; recording from \"Built-in Mic\" "
          "(alsa_input.pci), 0.50 s of silence filled\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // A lost device must not be reported as a lost sound server.
    EXPECT_EQ(text.find("sound server"), std::string::npos) << text;
}

TEST_F(CapturerTest, NoSourceIsAFatalError) {
    // A death test: the capturer exits the process with code 1 when neither source is selected,
    // and the regular expression escapes the square brackets of the message.
    EXPECT_EXIT(
        {
            FakePlatform fake;
            Capturer cap(fake, params(false, false, std::nullopt, true), journal());
            cap.start();
        },
        ::testing::ExitedWithCode(1), "lumra-capture \\[FAIL\\] no sources selected");
}

}  // namespace
}  // namespace lumra
