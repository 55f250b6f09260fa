// Stand-in used until live capture is built: these modes refuse instead of pretending to work.
#include "capture/capture_modes.h"

#include "core/log.h"

namespace lumra {

namespace {
constexpr const char* kUnavailable = "capture is not available in this build";
}

int runCapture(const CaptureParams&) {
    fail(kUnavailable);
}
int runListInputDevices() {
    fail(kUnavailable);
}
int runListOutputDevices() {
    fail(kUnavailable);
}
int runSetOutputDevice(const std::string&) {
    fail(kUnavailable);
}

}  // namespace lumra
