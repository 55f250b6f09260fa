// lumra-capture: one process, one job, chosen from the command line.
#include <string>
#include <vector>

#include "capture/capture_modes.h"
#include "cli/mode_selection.h"
#include "cli/process_files.h"
#include "cli/self_test.h"
#include "core/log.h"

int main(int argc, char** argv) {
    using namespace lumra;
    const std::vector<std::string> args(argv, argv + argc);
    const Mode mode = selectMode(args);
    switch (mode.kind) {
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
        case ModeKind::capture:
            return runCapture(mode.capture);
        case ModeKind::usage:
            break;
    }
    fail(kUsage);
}
