#pragma once
// lumra-desktop's command line: its options, the texts of --help, and what one launch asks for. Read before
// any display is opened, so that --help and --version work without one and --record / --stop reach a running
// Lumra from anywhere in the session.

#include <gio/gio.h>

#include <string>

namespace lumra::desktop::shell {

struct LaunchRequest {
    bool version = false;
    bool hidden = false;            // no window: Lumra runs in the background, watching for calls
    bool record = false;            // start a recording
    bool stop = false;              // stop the recording
    bool automation = false;        // test builds only: a WebDriver session drives the window
    bool reportFirstPaint = false;  // test builds only: print when the interface is first painted
};

// Adds the options and the help texts to `app`'s command line.
void addCommandLineOptions(GApplication* app, bool testBuild);
LaunchRequest readLaunchRequest(GVariantDict* options);
// What --version prints.
std::string versionText();

}  // namespace lumra::desktop::shell
