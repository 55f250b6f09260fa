#pragma once
// Child processes without a shell: arguments reach the program exactly as given.
// Every child starts with the default signal dispositions, an empty signal mask and no descriptors of ours
// beyond the three standard streams, so it cannot hold the app's pipes or sockets open.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "lumra/outcome.h"

namespace lumra::desktop {

// Program plus its arguments (not counting argv[0], which is the program itself).
struct ChildCommand {
    std::string program;
    std::vector<std::string> args;
    bool searchPath = false;  // look `program` up on PATH instead of taking it as a path
};

// A child that ran to its end with both output streams captured whole.
struct CollectedRun {
    int waitStatus = 0;  // as reported by waitpid
    std::string out;
    std::string err;
};

// Starts the child with the app's own standard streams. Failure: the errno of the start.
Outcome<pid_t> spawnInheritingStreams(const ChildCommand& command);

// A child that must not outlive the app: the kernel sends it SIGTERM when the app dies (also by SIGKILL or a
// crash), so a recording is finished and written instead of running on with nobody left to stop it.
// It starts with SIGTERM, SIGINT and SIGHUP blocked (the one exception to the empty mask above): the program
// must take them itself, as lumra-capture does, so that a stop in its first instant is held until it can
// finish rather than killing it.
struct WatchedChild {
    pid_t pid = -1;
    int pipeFd = -1;  // the read end of the piped stream; the caller owns it
};
// Standard input on the null device; `piped` (STDOUT_FILENO or STDERR_FILENO) on a pipe, the other output
// stream the app's.
Outcome<WatchedChild> spawnWatched(const ChildCommand& command, int piped = 2);

// Runs the child with standard input on the null device and both outputs piped, and waits for it.
// Failure: the errno of the start, the reads or the wait.
Outcome<CollectedRun> runCollectingOutput(const ChildCommand& command);

// Runs the child with `input` on a pipe as its standard input (outputs inherited), closes the pipe and waits.
// Failure: the display text of the error ("<description> (os error <n>)" or "failed to write whole buffer").
Outcome<Nothing> runFeedingInput(const ChildCommand& command, const std::string& input);

// waitpid that repeats on EINTR: the wait status, or the display text of the failure.
Outcome<int> waitForExit(pid_t pid);

// A descriptor that refers to the process `pid` for as long as it is open, also once the pid is reused
// (pidfd_open); -1 with errno set when it cannot be had. It becomes readable when the process ends.
int openProcessHandle(pid_t pid);
// Sends `signal` through such a descriptor: never to another process. 0, or -1 with errno set.
int signalProcessHandle(int handle, int signal);

// Whether the child ended by itself with exit status 0.
bool exitedSuccessfully(int waitStatus);

}  // namespace lumra::desktop
