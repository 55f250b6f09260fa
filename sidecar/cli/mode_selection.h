// Which job a lumra-capture process does, decided from its whole argument vector.
#pragma once

#include <string>
#include <vector>

#include "cli/capture_params.h"

namespace lumra {

enum class ModeKind {
    selfTest,
    processFiles,  // operands: mic path, sys path, output path
    listInputDevices,
    listOutputDevices,
    setOutputDevice,  // operands: device uid
    capture,          // see `capture`
    usage,            // no arguments besides the program path
};

struct Mode {
    ModeKind kind = ModeKind::usage;
    std::vector<std::string> operands;
    CaptureParams capture;
    bool enhancedEcho = false;  // processFiles: --echo-cancel=enhanced anywhere in the vector

    bool operator==(const Mode&) const = default;
};

// args[0] is the program path. Mode words are matched anywhere in the vector, in a fixed order of precedence;
// a word missing its following arguments selects nothing.
Mode selectMode(const std::vector<std::string>& args);

// The capture-run parameters: args[1] is the output path whatever it looks like; flags are looked up from
// args[2] on. Requires args.size() >= 2.
CaptureParams parseCaptureParams(const std::vector<std::string>& args);

// Selects the enhanced echo canceller for a capture run or an offline cleaning.
extern const char* const kEnhancedEchoFlag;

// The usage text printed when no argument is given.
extern const char* const kUsage;

}  // namespace lumra
