#include "cli/mode_selection.h"

#include <algorithm>

namespace lumra {

const char* const kUsage =
    "usage: lumra-capture <out.wav> [--system] [--mic] [--mic-device <uid>] [--no-echo-cancel]";

const char* const kEnhancedEchoFlag = "--echo-cancel=enhanced";

namespace {

using Args = std::vector<std::string>;
constexpr const char* kMicDevice = "--mic-device";

// The arguments that can be words: all of them but the id that follows a "--mic-device" of the capture
// flags (from index 2 on). An empty slot stands for that id, so that positions are kept.
Args wordsOf(const Args& args) {
    Args words = args;
    for (std::size_t i = 2; i + 1 < words.size(); ++i) {
        if (words[i] == kMicDevice) words[++i].clear();
    }
    return words;
}

bool has(Args::const_iterator begin, Args::const_iterator end, const char* word) {
    return std::find(begin, end, word) != end;
}

// Index of the first `word` in words that is followed by at least `following` arguments, or npos.
size_t wordWith(const Args& words, const char* word, size_t following) {
    auto it = std::find(words.begin(), words.end(), word);
    if (it == words.end()) return std::string::npos;
    const auto index = static_cast<size_t>(it - words.begin());
    return words.size() - index - 1 >= following ? index : std::string::npos;
}

}  // namespace

CaptureParams parseCaptureParams(const Args& args) {
    const Args words = wordsOf(args);
    CaptureParams p;
    p.outPath = args.at(1);
    const auto restBegin = words.begin() + 2;
    const bool system = has(restBegin, words.end(), "--system");
    const bool mic = has(restBegin, words.end(), "--mic");
    const bool explicitSources = system || mic;
    p.wantSystem = explicitSources ? system : true;
    p.wantMic = explicitSources ? mic : true;
    p.wantEchoCancel = !has(restBegin, words.end(), "--no-echo-cancel");
    p.enhancedEcho = has(restBegin, words.end(), kEnhancedEchoFlag);
    auto device = std::find(restBegin, words.end(), kMicDevice);
    if (device != words.end() && device + 1 != words.end())
        p.micDeviceUID = args[static_cast<size_t>(device - words.begin()) + 1];
    return p;
}

Mode selectMode(const Args& args) {
    const Args words = wordsOf(args);
    Mode mode;
    if (has(words.begin(), words.end(), "--self-test")) {
        mode.kind = ModeKind::selfTest;
    } else if (size_t i = wordWith(words, "--process-files", 3); i != std::string::npos) {
        mode.kind = ModeKind::processFiles;
        mode.operands.assign(args.begin() + static_cast<long>(i) + 1,
                             args.begin() + static_cast<long>(i) + 4);
        mode.enhancedEcho = has(words.begin(), words.end(), kEnhancedEchoFlag);
    } else if (has(words.begin(), words.end(), "--list-input-devices")) {
        mode.kind = ModeKind::listInputDevices;
    } else if (has(words.begin(), words.end(), "--list-output-devices")) {
        mode.kind = ModeKind::listOutputDevices;
    } else if (size_t j = wordWith(words, "--set-output-device", 1); j != std::string::npos) {
        mode.kind = ModeKind::setOutputDevice;
        mode.operands.push_back(args[j + 1]);
    } else if (size_t k = wordWith(words, "--recover", 1); k != std::string::npos) {
        mode.kind = ModeKind::recover;
        mode.operands.push_back(args[k + 1]);
    } else if (args.size() < 2) {
        mode.kind = ModeKind::usage;
    } else {
        mode.kind = ModeKind::capture;
        mode.capture = parseCaptureParams(args);
    }
    return mode;
}

}  // namespace lumra
