// The modes of lumra-capture that talk to the sound server.
#include "capture/capture_modes.h"

#include "capture/capturer.h"
#include "capture/stop_signals.h"
#include "devices/device_modes.h"
#include "platform/pulse/pulse_platform.h"

namespace lumra {

int runCapture(const CaptureParams& params) {
    // Before the platform starts its thread: every thread must inherit the blocked mask.
    const sigset_t stopSignals = blockStopSignals();
    auto platform = platform::makePulsePlatform();
    Capturer cap(*platform, params.outPath, params.wantSystem, params.wantMic, params.micDeviceUID,
                 params.wantEchoCancel, params.enhancedEcho);
    cap.start();
    for (;;) {
        if (waitForStopSignal(stopSignals) < 0) continue;
        if (cap.finishAndExit()) return 0;
    }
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
