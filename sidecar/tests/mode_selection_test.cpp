/*
 * Checks selectMode, which turns an argument list into a Mode: a ModeKind with its operands, the
 * capture parameters, the ignored arguments, the enhanced-echo flag and a refusal message. Each
 * test is a table of argument lists run through selectMode, and its fields are compared with the
 * expected ones. Each row fixes one parsing rule: which mode word wins when several appear, how
 * many operands a mode takes, how the word after --mic-device is taken as an id, and how the first
 * argument becomes the output file.
 */
#include "cli/mode_selection.h"

#include <gtest/gtest.h>

namespace lumra {
namespace {

using Args = std::vector<std::string>;

// Builds the expected CaptureParams in the order of the aggregate's fields: output path, system
// source, mic source, echo cancellation (on unless a case turns it off), optional mic device id
// and enhanced echo cancellation.
CaptureParams params(std::string out, bool system, bool mic, bool echo = true,
                     std::optional<std::string> device = std::nullopt, bool enhanced = false) {
    return {std::move(out), system, mic, echo, std::move(device), enhanced};
}

// Each row holds the full argv, program path included, and both the kind and the operands are
// compared, so a mode that takes no operands must return an empty list.
TEST(SelectMode, PrecedenceAndOperands) {
    struct Case {
        Args args;
        ModeKind kind;
        Args operands;
    };
    // The rows fix the precedence: --help or -h over --version, --version over --self-test,
    // --list-input-devices over --list-output-devices and --watch, and --list-output-devices over
    // --set-output-device. --process-files keeps exactly three operands and drops any further
    // words. --set-output-device without its id is refused. Mode words are matched
    // case-sensitively. A first argument that starts with "-" (or is "-" alone) is refused when no
    // mode word applies. A word right after --mic-device is an id and never a mode word.
    const Case cases[] = {
        {{"lumra-capture"}, ModeKind::usage, {}},
        {{"lumra-capture", "--self-test"}, ModeKind::selfTest, {}},
        {{"lumra-capture", "out.wav", "--list-input-devices", "--self-test"}, ModeKind::selfTest, {}},
        {{"--self-test"}, ModeKind::selfTest, {}},  // the program path counts too
        {{"lumra-capture", "--process-files", "a.wav", "b.wav", "c.wav"},
         ModeKind::processFiles,
         {"a.wav", "b.wav", "c.wav"}},
        {{"lumra-capture", "--list-input-devices", "--process-files", "m", "s", "o", "extra"},
         ModeKind::processFiles,
         {"m", "s", "o"}},
        {{"lumra-capture", "x", "--process-files", "a.wav", "b.wav"}, ModeKind::capture, {}},
        {{"lumra-capture", "--list-output-devices", "--list-input-devices"}, ModeKind::listInputDevices, {}},
        {{"lumra-capture", "--list-output-devices"}, ModeKind::listOutputDevices, {}},
        {{"lumra-capture", "--set-output-device", "uid-1"}, ModeKind::setOutputDevice, {"uid-1"}},
        {{"lumra-capture", "--list-output-devices", "--set-output-device", "uid"},
         ModeKind::listOutputDevices,
         {}},
        {{"lumra-capture", "--set-output-device"}, ModeKind::refused, {}},
        {{"lumra-capture", "--process-files", "--set-output-device", "u"}, ModeKind::setOutputDevice, {"u"}},
        {{"lumra-capture", "out.wav"}, ModeKind::capture, {}},
        {{"lumra-capture", "--SELF-TEST"}, ModeKind::refused, {}},
        {{"lumra-capture", "--help"}, ModeKind::help, {}},
        {{"lumra-capture", "--watch"}, ModeKind::watch, {}},
        {{"lumra-capture", "out.wav", "--watch"}, ModeKind::watch, {}},
        {{"lumra-capture", "--watch", "--list-input-devices"}, ModeKind::listInputDevices, {}},
        {{"lumra-capture", "-h"}, ModeKind::help, {}},
        {{"lumra-capture", "out.wav", "--mic", "--help"}, ModeKind::help, {}},
        {{"lumra-capture", "--self-test", "--version"}, ModeKind::version, {}},
        {{"lumra-capture", "--version", "-h"}, ModeKind::help, {}},
        {{"lumra-capture", "out.wav", "--mic-device", "-h"}, ModeKind::capture, {}},  // a device id
        {{"lumra-capture", "-"}, ModeKind::refused, {}},
        {{"lumra-capture", "--system", "out.wav"}, ModeKind::refused, {}},
        {{"lumra-capture", "--recover", "r.wav"}, ModeKind::recover, {"r.wav"}},
        {{"lumra-capture", "r.wav", "--recover"}, ModeKind::capture, {}},
        {{"lumra-capture", "out.wav", "--mic-device", "--list-output-devices"}, ModeKind::capture, {}},
        {{"lumra-capture", "out.wav", "--mic-device", "--set-output-device", "x"}, ModeKind::capture, {}},
    };
    for (const Case& c : cases) {
        const Mode m = selectMode(c.args);
        std::string shown;
        // Joins the arguments with spaces so that a failed expectation names the row it came from.
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(m.kind, c.kind) << shown;
        EXPECT_EQ(m.operands, c.operands) << shown;
    }
}

// Every row must select capture. With neither --system nor --mic both sources are on, and either
// flag alone turns the other off. --mic-device does not turn the mic on, and a second --mic-device
// keeps the first id. Only the exact lowercase --echo-cancel=enhanced sets enhanced, and
// --no-echo-cancel turns echo off without clearing it.
TEST(SelectMode, CaptureParameters) {
    struct Case {
        Args args;
        CaptureParams want;
    };
    const Case cases[] = {
        {{"p", "out.wav"}, params("out.wav", true, true)},
        {{"p", "out.wav", "--mic"}, params("out.wav", false, true)},
        {{"p", "out.wav", "--system"}, params("out.wav", true, false)},
        {{"p", "out.wav", "--system", "--mic"}, params("out.wav", true, true)},
        {{"p", "out.wav", "--mic-device"}, params("out.wav", true, true)},
        {{"p", "out.wav", "--system", "--mic-device", "X"}, params("out.wav", true, false, true, "X")},
        // The word after --mic-device is the id, whatever it looks like: never a flag or a mode word.
        {{"p", "out.wav", "--mic-device", "--mic"}, params("out.wav", true, true, true, "--mic")},
        {{"p", "out.wav", "--mic", "--mic-device", "--no-echo-cancel"},
         params("out.wav", false, true, true, "--no-echo-cancel")},
        {{"p", "out.wav", "--mic", "--mic-device", "--list-input-devices"},
         params("out.wav", false, true, true, "--list-input-devices")},
        {{"p", "out.wav", "--mic-device", "--self-test"}, params("out.wav", true, true, true, "--self-test")},
        {{"p", "out.wav", "--mic-device", "A", "--mic-device", "B"},
         params("out.wav", true, true, true, "A")},
        {{"p", "out.wav", "--no-echo-cancel", "--whatever"}, params("out.wav", true, true, false)},
        {{"p", "x", "--process-files", "a.wav", "b.wav"}, params("x", true, true)},
        {{"p", "out.wav", "--mic", "--echo-cancel=enhanced"},
         params("out.wav", false, true, true, std::nullopt, true)},
        {{"p", "out.wav", "--echo-cancel=ENHANCED"}, params("out.wav", true, true)},
        {{"p", "out.wav", "--echo-cancel", "enhanced"}, params("out.wav", true, true)},
        {{"p", "out.wav", "--echo-cancel=enhanced", "--no-echo-cancel"},
         params("out.wav", true, true, false, std::nullopt, true)},
    };
    for (const Case& c : cases) {
        const Mode m = selectMode(c.args);
        // ASSERT rather than EXPECT: a wrong kind ends the test before parameters of another mode
        // are compared; args[1] labels the row.
        ASSERT_EQ(m.kind, ModeKind::capture) << c.args[1];
        EXPECT_EQ(m.capture, c.want) << c.args[1];
    }
}

// The refusal quotes the offending first argument, states the rule that the output file may not
// start with "-", and ends with the full usage text.
TEST(SelectMode, ARefusedOutputPathIsNamedWithTheUsage) {
    const Mode m = selectMode({"p", "--sytem", "--mic"});
    ASSERT_EQ(m.kind, ModeKind::refused);
    EXPECT_EQ(
        m.refusal,
        "'--sytem' is not an output file: the first argument is the file to record to and may not start "
        "with \"-\"; " +
            std::string(kUsage));
}

// Words after the output path that are neither a known flag nor the id taken by --mic-device are
// kept in ignoredArgs in their order. A misspelt flag such as --sytem lands there. So does
// --process-files with its words when the row still selects capture.
TEST(SelectMode, ArgumentsOfNoFlagAreNamedAsIgnored) {
    struct Case {
        Args args;
        Args ignored;
    };
    const Case cases[] = {
        {{"p", "out.wav", "--system", "--mic", "--no-echo-cancel", "--echo-cancel=enhanced"}, {}},
        {{"p", "out.wav", "--sytem", "--mic"}, {"--sytem"}},
        {{"p", "out.wav", "--mic-device", "--weird-id", "extra.wav", "-x"}, {"extra.wav", "-x"}},
        {{"p", "out.wav", "--mic-device"}, {}},
        {{"p", "x", "--process-files", "a.wav", "b.wav"}, {"--process-files", "a.wav", "b.wav"}},
    };
    for (const Case& c : cases) {
        const Mode m = selectMode(c.args);
        ASSERT_EQ(m.kind, ModeKind::capture) << c.args[2];
        EXPECT_EQ(m.ignoredArgs, c.ignored) << c.args[2];
    }
}

// In file-processing mode, --echo-cancel=enhanced sets enhancedEcho whether it comes before or
// after the three operands, and any other value leaves the flag off.
TEST(SelectMode, EnhancedEchoForOfflineCleaning) {
    struct Case {
        Args args;
        bool enhanced;
    };
    const Case cases[] = {
        {{"p", "--process-files", "m", "s", "o"}, false},
        {{"p", "--process-files", "m", "s", "o", "--echo-cancel=enhanced"}, true},
        {{"p", "--echo-cancel=enhanced", "--process-files", "m", "s", "o"}, true},
        {{"p", "--process-files", "m", "s", "o", "--echo-cancel=other"}, false},
    };
    for (const Case& c : cases) {
        const Mode m = selectMode(c.args);
        ASSERT_EQ(m.kind, ModeKind::processFiles);
        EXPECT_EQ(m.enhancedEcho, c.enhanced) << c.args.back();
    }
}

}  // namespace
}  // namespace lumra
