// Which job a lumra-capture process does, decided from its whole argument vector.
#pragma once

#include <string>
#include <vector>

#include "capture/capture_params.h"

namespace lumra {

enum class ModeKind {
    help,     // "--help" or "-h": the usage on standard output
    version,  // "--version"
    selfTest,
    processFiles,  // operands: mic path, sys path, output path
    listInputDevices,
    listOutputDevices,
    setOutputDevice,  // operands: device uid
    recover,          // operands: the output path whose journal is turned into files
    watch,            // the sound server's streams and devices as JSON lines, until stopped
    capture,          // see `capture`
    usage,            // no arguments besides the program path
    refused,          // a command line that must not start a recording; see `refusal`
};

struct Mode {
    ModeKind kind = ModeKind::usage;
    std::vector<std::string> operands;
    CaptureParams capture;
    bool enhancedEcho = false;  // processFiles: --echo-cancel=enhanced anywhere in the vector
    std::string refusal;        // refused: why, in a sentence that names the argument and shows the usage
    std::vector<std::string> ignoredArgs;  // capture: see ignoredCaptureArgs

    bool operator==(const Mode&) const = default;
};

// args[0] is the program path. Mode words are matched anywhere in the vector, in a fixed order of precedence;
// a word missing its following arguments selects nothing. The word after "--mic-device" is a device id,
// whatever it looks like: it is never taken as a mode word or a flag.
Mode selectMode(const std::vector<std::string>& args);

// The capture-run parameters: args[1] is the output path; flags are looked up from args[2] on, the device id
// after "--mic-device" excepted. Requires args.size() >= 2.
CaptureParams parseCaptureParams(const std::vector<std::string>& args);

// The arguments from args[2] on that are no flag of a capture run (nor the id after "--mic-device").
std::vector<std::string> ignoredCaptureArgs(const std::vector<std::string>& args);

// Selects the enhanced echo canceller for a capture run or an offline cleaning.
extern const char* const kEnhancedEchoFlag;

// The one-line usage printed through fail() when no argument is given or a command line is refused.
extern const char* const kUsage;

// The whole usage, as --help prints it: every mode, option, signal and exit status.
extern const char* const kHelp;

}  // namespace lumra
