/*
 * Implements the listing and default-output commands. The listings write JSON to standard output
 * and always return 0, while setOutputDevice either returns 0 or ends the process through fail.
 */
#include "devices/device_modes.h"

#include <unistd.h>

#include <cerrno>

#include "core/log.h"
#include "devices/device_list_json.h"

namespace lumra {

namespace {

void writeStdout(const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    // Loops until every byte is written, retrying on EINTR and giving up without a message on any
    // other error.
    while (left > 0) {
        ssize_t n = ::write(STDOUT_FILENO, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

// A listing never fails: without the sound server it is an empty document (and a warning on standard error).
int printListing(const Outcome<platform::DeviceList>& list) {
    if (!list.ok()) {
        logErr("[WARN] audio devices: " + list.error());
        writeStdout(kEmptyDeviceListJson);
        return 0;
    }
    writeStdout(deviceListJson(list.value()));
    return 0;
}

}  // namespace

int listInputDevices(platform::AudioPlatform& platform) {
    return printListing(platform.inputDevices());
}

int listOutputDevices(platform::AudioPlatform& platform) {
    return printListing(platform.outputDevices());
}

int setOutputDevice(platform::AudioPlatform& platform, const std::string& uid) {
    auto outputs = platform.outputDevices();
    bool found = false;
    // A failed output listing leaves found false, so it is reported as the device not being found
    // rather than as a server error.
    if (outputs.ok()) {
        for (const auto& device : outputs.value().devices) found = found || device.id == uid;
    }
    if (!found) fail("output device '" + uid + "' not found");
    int status = platform.setDefaultOutput(uid);
    if (status != 0) fail("could not set default output device (status " + std::to_string(status) + ")");
    return 0;
}

}  // namespace lumra
