/*
 * Turns the whole argument vector into one Mode. Mode words are looked up anywhere in a copy where
 * the device id after "--mic-device" is blanked, checked in a fixed order where the first match
 * wins, and only when none matches and args[1] is a usable path does the vector become a capture
 * run. For a capture run, parseCaptureParams reads the flags that set up the run, and
 * ignoredCaptureArgs collects what is left so that main can warn about it. Operands and the device
 * id are always copied from the original arguments, never from the blanked copy.
 */
#include "cli/mode_selection.h"

#include <algorithm>

namespace lumra {

const char* const kUsage =
    "usage: lumra-capture <out.wav> [--system] [--mic] [--mic-device <uid>] [--no-echo-cancel]";

const char* const kHelp =
    R"(usage: lumra-capture <out.wav> [--system] [--mic] [--mic-device <id>] [--no-echo-cancel]
                     [--echo-cancel=enhanced]
       lumra-capture --recover <out.wav>
       lumra-capture --watch
       lumra-capture --list-input-devices
       lumra-capture --list-output-devices
       lumra-capture --set-output-device <id>
       lumra-capture --process-files <mic.wav> <sys.wav> <out.wav> [--echo-cancel=enhanced]
       lumra-capture --self-test
       lumra-capture --help | -h | --version

Records what the computer plays (the default output, followed when it changes) and the microphone through
the sound server (PulseAudio or PipeWire's Pulse server) until SIGTERM, SIGINT or SIGHUP, then writes
<out.wav> (the mix) and, when both sources recorded, <out>.mic.wav and <out>.sys.wav: 16-bit mono WAV at
48000 Hz. SIGUSR1 pauses the recording and SIGUSR2 resumes it: the paused time is left out of every file.
While it records, the samples also go to <out>.journal, from which --recover makes the same files after a
crash. <out.wav> may not start with "-".

Recording options:
  --system                  record what the computer plays
  --mic                     record the microphone (with neither option, both sources are recorded)
  --mic-device <id>         the microphone to record, an id of --list-input-devices (by default the built-in
                            microphone, else the default input)
  --no-echo-cancel          keep the far end's echo in the microphone track
  --echo-cancel=enhanced    use the enhanced echo canceller
Other arguments after <out.wav> are ignored, with a warning.

Other modes:
  --recover <out.wav>       turn the journal of an interrupted recording into its files
  --watch                   print, as one JSON object a line, which other applications record from a
                            microphone or play a call, the default devices and the devices that come and
                            go, until SIGTERM, SIGINT, SIGHUP or the parent's end (it opens no stream)
  --list-input-devices      print the microphones as JSON: {"devices":[{"id","name"},...],"default":"<id>"}
  --list-output-devices     print the outputs the same way
  --set-output-device <id>  make that output the default
  --process-files <mic.wav> <sys.wav> <out.wav>
                            remove the echo of <sys.wav> from <mic.wav> into <out.wav>
  --self-test               run the echo canceller's self-tests
  --help, -h                print this text
  --version                 print the version

Standard output carries only JSON; progress and warnings go to standard error, one "lumra-capture: ..." line
each (warnings start with "[WARN] "), and a fatal error is one "lumra-capture [FAIL] ..." line. While it
records, "[level] <source> peak=<dBFS> rms=<dBFS>" lines come about ten times a second per source, a source
silent for 30 s is warned about, and "[pause] ..." lines tell the pauses.

Exit status:
  0  the files were written, the list printed, the output switched, the self-tests passed
  1  a bad command line, nothing recorded, a file not written, a device not found, a failed self-test
)";

const char* const kEnhancedEchoFlag = "--echo-cancel=enhanced";

namespace {

using Args = std::vector<std::string>;
constexpr const char* kMicDevice = "--mic-device";
// The flags of a capture run besides "--mic-device" and its id.
constexpr const char* kRunFlags[] = {"--system", "--mic", "--no-echo-cancel", kEnhancedEchoFlag};

// The arguments that can be words: all of them but the id that follows a "--mic-device" of the capture
// flags (from index 2 on). An empty slot stands for that id, so that positions are kept.
Args wordsOf(const Args& args) {
    Args words = args;
    // Starts at 2 so the program path and the output path are never blanked, and a "--mic-device"
    // at the very end has no id, so nothing is cleared. Example: {prog, out.wav, --mic-device,
    // --help} becomes {prog, out.wav, --mic-device, ""}, so --help selects nothing and "--help" is
    // taken as the device id.
    for (std::size_t i = 2; i + 1 < words.size(); ++i) {
        // The pre-increment also steps over the id, so an id that is itself "--mic-device" does
        // not blank the argument after it.
        if (words[i] == kMicDevice) words[++i].clear();
    }
    return words;
}

bool has(Args::const_iterator begin, Args::const_iterator end, const char* word) {
    // Whole-argument, case-sensitive match: "--Help" or "--mic=x" never counts as a word.
    return std::find(begin, end, word) != end;
}

// Index of the first `word` in words that is followed by at least `following` arguments, or npos.
size_t wordWith(const Args& words, const char* word, size_t following) {
    // Only the first occurrence is tried: if it lacks enough following arguments, a later
    // occurrence that would have enough is not looked for.
    auto it = std::find(words.begin(), words.end(), word);
    if (it == words.end()) return std::string::npos;
    const auto index = static_cast<size_t>(it - words.begin());
    // index is at most size - 1, so the subtraction cannot wrap. Example: 5 words with
    // "--process-files" at index 1 leaves 5 - 1 - 1 = 3 following, enough for 3; with 4 words only
    // 2 follow, so the result is npos.
    return words.size() - index - 1 >= following ? index : std::string::npos;
}

}  // namespace

CaptureParams parseCaptureParams(const Args& args) {
    const Args words = wordsOf(args);
    CaptureParams p;
    // at() throws std::out_of_range when there is no output path, which selectMode rules out
    // before calling.
    p.outPath = args.at(1);
    const auto restBegin = words.begin() + 2;
    const bool system = has(restBegin, words.end(), "--system");
    const bool mic = has(restBegin, words.end(), "--mic");
    const bool explicitSources = system || mic;
    // With neither "--system" nor "--mic" both sources are recorded; "--mic" alone gives
    // wantSystem false and wantMic true.
    p.wantSystem = explicitSources ? system : true;
    p.wantMic = explicitSources ? mic : true;
    p.wantEchoCancel = !has(restBegin, words.end(), "--no-echo-cancel");
    p.enhancedEcho = has(restBegin, words.end(), kEnhancedEchoFlag);
    auto device = std::find(restBegin, words.end(), kMicDevice);
    // Only the first "--mic-device" counts; one at the very end has no id and leaves micDeviceUID
    // unset.
    if (device != words.end() && device + 1 != words.end())
        p.micDeviceUID = args[static_cast<size_t>(device - words.begin()) + 1];
    return p;
}

Args ignoredCaptureArgs(const Args& args) {
    Args ignored;
    // Flags must match exactly, so "--Mic" is reported; a known flag given twice is never
    // reported.
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == kMicDevice) {
            // A trailing "--mic-device" pushes i past the end and the loop stops, so nothing is
            // reported for it.
            ++i;  // its id, whatever it looks like
        } else if (std::find(std::begin(kRunFlags), std::end(kRunFlags), args[i]) == std::end(kRunFlags)) {
            ignored.push_back(args[i]);
        }
    }
    return ignored;
}

Mode selectMode(const Args& args) {
    const Args words = wordsOf(args);
    Mode mode;
    // Precedence runs help, version, self-test, process-files, the two lists, set-output-device,
    // recover, watch; "out.wav --watch" therefore selects watch, not a recording.
    if (has(words.begin(), words.end(), "--help") || has(words.begin(), words.end(), "-h")) {
        mode.kind = ModeKind::help;
    } else if (has(words.begin(), words.end(), "--version")) {
        mode.kind = ModeKind::version;
    } else if (has(words.begin(), words.end(), "--self-test")) {
        mode.kind = ModeKind::selfTest;
    } else if (size_t i = wordWith(words, "--process-files", 3); i != std::string::npos) {
        mode.kind = ModeKind::processFiles;
        // The three arguments after the word are taken as paths whatever they look like, so a
        // "--mic" among them is a file name.
        mode.operands.assign(args.begin() + static_cast<long>(i) + 1,
                             args.begin() + static_cast<long>(i) + 4);
        // The flag is found anywhere in the vector, before or after the operands.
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
    } else if (has(words.begin(), words.end(), "--watch")) {
        mode.kind = ModeKind::watch;
    } else if (args.size() < 2) {
        mode.kind = ModeKind::usage;
    } else if (args[1].starts_with("-")) {
        // A mistyped flag in the place of the output path would otherwise become a recording named after it.
        mode.kind = ModeKind::refused;
        // Reached as well by a mode word missing its argument: "lumra-capture --recover" alone
        // selects no mode and is refused here, naming "--recover".
        mode.refusal = "'" + args[1] +
                       "' is not an output file: the first argument is the file to record to " +
                       "and may not start with \"-\"; " + kUsage;
    } else {
        // Example: "out.wav --wtach" records to out.wav, and "--wtach" lands in ignoredArgs for
        // main's warning.
        mode.kind = ModeKind::capture;
        mode.capture = parseCaptureParams(args);
        mode.ignoredArgs = ignoredCaptureArgs(args);
    }
    return mode;
}

}  // namespace lumra
