/*
 * Runs the capture tool once per request with a mode flag and collects what it prints. Both
 * listings share `listing`, which answers the cleaned standard output whatever the exit status,
 * while setOutputDevice also checks the exit status and answers the tool's standard error when it
 * refuses. A tool that cannot be run gives an error naming the action and the tool's path.
 */
#include "device_commands.h"

#include "child_process.h"
#include "text_decode.h"

namespace lumra::desktop {
namespace {

// Raw tool output becomes text by lossy UTF-8 decoding and then trimming, so stray bytes or a
// trailing newline never reach the caller.
std::string cleanText(const std::string& bytes) {
    return trimUnicodeWhitespace(lossyUtf8(bytes));
}

// A listing answers whatever the tool printed; its status and standard error are not looked at.
Outcome<std::string> listing(const std::string& sidecarPath, const char* mode,
                             const std::string& errorWords) {
    auto run = runCollectingOutput({sidecarPath, {mode}});
    if (!run.ok())
        return Outcome<std::string>::failure(errorWords + " (" + lossyUtf8(sidecarPath) +
                                             "): " + run.error());
    return Outcome<std::string>::success(cleanText(run.value().out));
}

}  // namespace

Outcome<std::string> listInputDevices(const std::string& sidecarPath) {
    return listing(sidecarPath, "--list-input-devices", "list devices");
}

Outcome<std::string> listOutputDevices(const std::string& sidecarPath) {
    return listing(sidecarPath, "--list-output-devices", "list output devices");
}

Outcome<Nothing> setOutputDevice(const std::string& sidecarPath, const std::string& uid) {
    auto run = runCollectingOutput({sidecarPath, {"--set-output-device", uid}});
    if (!run.ok()) {
        return Outcome<Nothing>::failure("set output device (" + lossyUtf8(sidecarPath) +
                                         "): " + run.error());
    }
    // The tool started but exited with a failure status, so its own trimmed standard error is the
    // whole error text, without the action-and-path prefix the start failure gets.
    if (!exitedSuccessfully(run.value().waitStatus))
        return Outcome<Nothing>::failure(cleanText(run.value().err));
    return succeeded();
}

}  // namespace lumra::desktop
