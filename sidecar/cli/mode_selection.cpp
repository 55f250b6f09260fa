#include "cli/mode_selection.h"

#include <algorithm>

namespace lumra {

const char* const kUsage =
    "usage: lumra-capture <out.wav> [--system] [--mic] [--mic-device <uid>] [--no-echo-cancel]";

const char* const kEnhancedEchoFlag = "--echo-cancel=enhanced";

namespace {

using Args = std::vector<std::string>;

bool has(Args::const_iterator begin, Args::const_iterator end, const char* word) {
    return std::find(begin, end, word) != end;
}

// Index of the first `word` in args that is followed by at least `following` arguments, or npos.
size_t wordWith(const Args& args, const char* word, size_t following) {
    auto it = std::find(args.begin(), args.end(), word);
    if (it == args.end()) return std::string::npos;
    const auto index = static_cast<size_t>(it - args.begin());
    return args.size() - index - 1 >= following ? index : std::string::npos;
}

}  // namespace

CaptureParams parseCaptureParams(const Args& args) {
    CaptureParams p;
    p.outPath = args.at(1);
    const auto restBegin = args.begin() + 2;
    const bool system = has(restBegin, args.end(), "--system");
    const bool mic = has(restBegin, args.end(), "--mic");
    const bool explicitSources = system || mic;
    p.wantSystem = explicitSources ? system : true;
    p.wantMic = explicitSources ? mic : true;
    p.wantEchoCancel = !has(restBegin, args.end(), "--no-echo-cancel");
    auto device = std::find(restBegin, args.end(), "--mic-device");
    p.enhancedEcho = has(restBegin, args.end(), kEnhancedEchoFlag);
    if (device != args.end() && device + 1 != args.end()) p.micDeviceUID = *(device + 1);
    return p;
}

Mode selectMode(const Args& args) {
    Mode mode;
    if (has(args.begin(), args.end(), "--self-test")) {
        mode.kind = ModeKind::selfTest;
    } else if (size_t i = wordWith(args, "--process-files", 3); i != std::string::npos) {
        mode.kind = ModeKind::processFiles;
        mode.operands.assign(args.begin() + static_cast<long>(i) + 1,
                             args.begin() + static_cast<long>(i) + 4);
        mode.enhancedEcho = has(args.begin(), args.end(), kEnhancedEchoFlag);
    } else if (has(args.begin(), args.end(), "--list-input-devices")) {
        mode.kind = ModeKind::listInputDevices;
    } else if (has(args.begin(), args.end(), "--list-output-devices")) {
        mode.kind = ModeKind::listOutputDevices;
    } else if (size_t j = wordWith(args, "--set-output-device", 1); j != std::string::npos) {
        mode.kind = ModeKind::setOutputDevice;
        mode.operands.push_back(args[j + 1]);
    } else if (args.size() < 2) {
        mode.kind = ModeKind::usage;
    } else {
        mode.kind = ModeKind::capture;
        mode.capture = parseCaptureParams(args);
    }
    return mode;
}

}  // namespace lumra
