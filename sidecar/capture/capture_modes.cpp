// The modes of lumra-capture that talk to the sound server, and the recovery of a journal.
#include "capture/capture_modes.h"

#include <signal.h>
#include <unistd.h>

#include "capture/capturer.h"
#include "capture/disk_space.h"
#include "capture/recovery.h"
#include "capture/sample_journal.h"
#include "capture/stop_signals.h"
#include "core/log.h"
#include "devices/device_modes.h"
#include "platform/pulse/pulse_platform.h"

namespace lumra {

int runCapture(const CaptureParams& params, const sigset_t& stopSignals) {
    // A disk that has no room for a recording and its files is told now, not at the meeting's end.
    const std::string folder = folderOf(params.outPath);
    const std::optional<double> left =
        minutesLeft(folder, 0, params.wantSystem ? platform::kRecordingRate : 0,
                    params.wantMic ? platform::kRecordingRate : 0);
    if (left && *left * 60.0 < kFullDiskSeconds)
        fail("cannot record to " + params.outPath + ": the disk is full (no room for a recording in " +
             folder + ")");
    // The journal is made before anything is recorded: a folder that cannot take it cannot take the
    // recording either, and saying so now beats losing the meeting at its end.
    auto journal =
        SampleJournal::create(journalPath(params.outPath), params.wantEchoCancel, params.enhancedEcho);
    if (!journal.ok()) fail("cannot record to " + params.outPath + ": " + journal.error());
    auto platform = platform::makePulsePlatform();
    // A full disk ends the run as a stop signal does: the stop signals are blocked in every thread and taken
    // below, so one sent to this process reaches the loop.
    Capturer cap(*platform, params, std::move(journal).value(), [] { ::kill(::getpid(), SIGTERM); });
    cap.start();
    for (;;) {
        const int signal = waitForStopSignal(stopSignals);
        if (signal < 0) continue;
        if (signal == SIGUSR1) {
            cap.pause();
            continue;
        }
        if (signal == SIGUSR2) {
            cap.resume();
            continue;
        }
        auto finished = cap.finishAndExit();
        if (!finished) continue;
        if (!finished->ok()) fail(finished->error());
        return 0;
    }
}

int runRecover(const std::string& outPath) {
    if (auto recovered = recoverRecording(outPath); !recovered.ok()) fail(recovered.error());
    return 0;
}

int runListInputDevices() {
    auto platform = platform::makePulsePlatform();
    return listInputDevices(*platform);
}

int runListOutputDevices() {
    auto platform = platform::makePulsePlatform();
    return listOutputDevices(*platform);
}

int runSetOutputDevice(const std::string& uid) {
    auto platform = platform::makePulsePlatform();
    return setOutputDevice(*platform, uid);
}

}  // namespace lumra
