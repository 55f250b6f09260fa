// lumra-capture: one process, one job, chosen from the command line.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/capture_modes.h"
#include "capture/stop_signals.h"
#include "cli/mode_selection.h"
#include "cli/process_files.h"
#include "cli/self_test.h"
#include "core/log.h"
#include "watch/watch_mode.h"

namespace {

// Standard output is the caller's to read: a text that could not be written there is a failure.
int printOut(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) return 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lumra;
    // First of all: a stop that comes in while the arguments are still being read must end in a normal
    // finish, not kill the process by the signal's default action.
    const sigset_t stopSignals = blockStopSignals();
    // Standard error may be a pipe to a parent that has died (it is how we learn to finish): a log line must
    // then fail quietly, not end the process before the files are written.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv, argv + argc);
    const Mode mode = selectMode(args);
    if (mode.kind == ModeKind::capture) {
        // Callers may pass arguments of their own after the output path: they stay harmless, but a mistyped
        // flag is named rather than silently dropped.
        if (!mode.ignoredArgs.empty()) {
            std::string named;
            for (const std::string& arg : mode.ignoredArgs)
                named += (named.empty() ? "'" : ", '") + arg + "'";
            logErr("[WARN] unknown arguments ignored: " + named);
        }
        return runCapture(mode.capture, stopSignals);
    }
    if (mode.kind == ModeKind::watch) return runWatch(stopSignals);
    unblockStopSignals(stopSignals);
    switch (mode.kind) {
        case ModeKind::help:
            return printOut(kHelp);
        case ModeKind::version:
            return printOut(std::string("lumra-capture ") + LUMRA_VERSION + "\n");
        case ModeKind::refused:
            fail(mode.refusal);
        case ModeKind::selfTest:
            return runEchoCancellerSelfTests() ? 0 : 1;
        case ModeKind::processFiles:
            processFiles(mode.operands[0], mode.operands[1], mode.operands[2], mode.enhancedEcho);
        case ModeKind::listInputDevices:
            return runListInputDevices();
        case ModeKind::listOutputDevices:
            return runListOutputDevices();
        case ModeKind::setOutputDevice:
            return runSetOutputDevice(mode.operands[0]);
        case ModeKind::recover:
            return runRecover(mode.operands[0]);
        case ModeKind::capture:
        case ModeKind::watch:
        case ModeKind::usage:
            break;
    }
    fail(kUsage);
}
