/*
 * Registers lumra-desktop's command-line options and help texts on a GApplication, reads the
 * parsed options back into a LaunchRequest, and builds the --version text. addCommandLineOptions
 * has to run before the application parses its arguments. readLaunchRequest then reads the options
 * dictionary those arguments filled in. The two test-only options are registered only when
 * testBuild is true, so in other builds their fields stay false.
 */
#include "app/command_line.h"

#include <vector>

#include "app/build_config.h"

namespace lumra::desktop::shell {
namespace {

constexpr const char* kSummary = "Record meetings without a bot joining the call.";
// GOption prints it as it stands: the lines are broken here.
constexpr const char* kDescription =
    "Only one Lumra runs in a session: a second launch raises its window, hands it the lumra: links\n"
    "it was given, or passes --record and --stop on to it.\n"
    "\n"
    "Closing the window while a recording runs keeps recording in the background; a notification\n"
    "offers to open the window again or to stop. Quit (Ctrl+Q) asks before it stops a recording.";

}  // namespace

void addCommandLineOptions(GApplication* app, bool testBuild) {
    // Every entry leaves arg_data null, so GApplication puts each given flag into the options
    // dictionary instead of into a variable.
    std::vector<GOptionEntry> entries{
        {"version", 0, 0, G_OPTION_ARG_NONE, nullptr, "Print the version and exit", nullptr},
        {"hidden", 0, 0, G_OPTION_ARG_NONE, nullptr,
         "Start in the background without a window, watching for calls", nullptr},
        {"record", 0, 0, G_OPTION_ARG_NONE, nullptr,
         "Start a recording (in the running Lumra, if there is one)", nullptr},
        {"stop", 0, 0, G_OPTION_ARG_NONE, nullptr, "Stop the recording of the running Lumra", nullptr},
    };
    if (testBuild) {
        entries.push_back({"automation", 0, 0, G_OPTION_ARG_NONE, nullptr,
                           "Let a WebDriver session drive the window (test builds)", nullptr});
        entries.push_back({"report-first-paint", 0, 0, G_OPTION_ARG_NONE, nullptr,
                           "Print the wall-clock time of the first painted interface (test builds)",
                           nullptr});
    }
    // The all-null entry ends the list, since GLib reads entries up to the first null long name.
    // It must stay last, after any test-build entries.
    entries.push_back({nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr});
    g_application_add_main_option_entries(app, entries.data());
    g_application_set_option_context_parameter_string(app, "[lumra:LINK…]");
    g_application_set_option_context_summary(app, kSummary);
    g_application_set_option_context_description(app, kDescription);
}

LaunchRequest readLaunchRequest(GVariantDict* options) {
    LaunchRequest r;
    // A flag's key is present only when it was given, so a missing key, including an unregistered
    // test-only one, reads as false.
    r.version = g_variant_dict_contains(options, "version");
    r.hidden = g_variant_dict_contains(options, "hidden");
    r.record = g_variant_dict_contains(options, "record");
    r.stop = g_variant_dict_contains(options, "stop");
    r.automation = g_variant_dict_contains(options, "automation");
    r.reportFirstPaint = g_variant_dict_contains(options, "report-first-paint");
    return r;
}

std::string versionText() {
    // The package name and the version, joined by one space.
    return std::string(config::kPackageName) + " " + std::string(config::kVersion);
}

}  // namespace lumra::desktop::shell
