#include "child_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "os_error.h"

extern char** environ;

namespace lumra::desktop {
namespace {

constexpr int kFirstNonStandardFd = 3;
constexpr std::size_t kMaxWriteChunk = INT_MAX;  // largest piece handed to one write(2)
constexpr std::size_t kReadChunk = 64 * 1024;

// Owns a file descriptor and closes it once.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void adopt(int fd) {
        reset();
        fd_ = fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void release() { fd_ = -1; }

  private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

int openPipe(Pipe& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    p.read.adopt(fds[0]);
    p.write.adopt(fds[1]);
    return 0;
}

// The argv array for posix_spawn; the strings stay owned by `command`.
std::vector<char*> argvOf(const ChildCommand& command) {
    std::vector<char*> argv;
    argv.reserve(command.args.size() + 2);
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Spawn attributes and file actions with guaranteed clean-up.
class SpawnSetup {
  public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attr_);
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        ::posix_spawnattr_setsigmask(&attr_, &none);
        ::posix_spawnattr_setsigdefault(&attr_, &all);
        ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    void dupTo(int fd, int target) { ::posix_spawn_file_actions_adddup2(&actions_, fd, target); }
    void openNullAs(int target) {
        ::posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", O_RDONLY, 0);
    }

    // Returns 0 or the errno of the failed start.
    int spawn(const ChildCommand& command, pid_t& pid) {
        ::posix_spawn_file_actions_addclosefrom_np(&actions_, kFirstNonStandardFd);
        auto argv = argvOf(command);
        return command.searchPath
                   ? ::posix_spawnp(&pid, command.program.c_str(), &actions_, &attr_, argv.data(), environ)
                   : ::posix_spawn(&pid, command.program.c_str(), &actions_, &attr_, argv.data(), environ);
    }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

// Reads both pipes to their ends, whichever has data first, so that neither can fill up and stall the child.
int drainBoth(int outFd, int errFd, std::string& out, std::string& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    char buffer[kReadChunk];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) {
                fds[i].fd = -1;
                --open;
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    return 0;
}

// Writing to a pipe whose reader has gone raises SIGPIPE, which would end the whole app: block it for the
// duration and swallow one that our own write caused, so the write just reports EPIPE.
class SigpipeBlock {
  public:
    SigpipeBlock() {
        sigemptyset(&pipeOnly_);
        sigaddset(&pipeOnly_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
    }
    ~SigpipeBlock() {
        if (raisedHere_) {
            const timespec noWait{0, 0};
            while (::sigtimedwait(&pipeOnly_, nullptr, &noWait) == SIGPIPE) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;
    void noteBrokenPipe() { raisedHere_ = true; }

  private:
    sigset_t pipeOnly_;
    sigset_t previous_;
    bool raisedHere_ = false;
};

// Writes everything, in pieces, repeating interrupted writes.
Outcome<Nothing> writeAll(int fd, const std::string& data) {
    SigpipeBlock guard;
    std::size_t done = 0;
    while (done < data.size()) {
        const std::size_t piece = std::min(data.size() - done, kMaxWriteChunk);
        const ssize_t n = ::write(fd, data.data() + done, piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            if (error == EPIPE) guard.noteBrokenPipe();
            return Outcome<Nothing>::failure(osErrorText(error));
        }
        if (n == 0) return Outcome<Nothing>::failure("failed to write whole buffer");
        done += static_cast<std::size_t>(n);
    }
    return succeeded();
}

}  // namespace

Outcome<int> waitForExit(pid_t pid) {
    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0) {
        if (errno != EINTR) return Outcome<int>::failure(osErrorText(errno));
    }
    return Outcome<int>::success(waitStatus);
}

// glibc's own wrappers are not declared for C++ in the headers of this Debian release.
int openProcessHandle(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int signalProcessHandle(int handle, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0));
}

bool exitedSuccessfully(int waitStatus) {
    return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
}

Outcome<pid_t> spawnInheritingStreams(const ChildCommand& command) {
    SpawnSetup setup;
    pid_t pid = -1;
    if (const int error = setup.spawn(command, pid); error != 0)
        return Outcome<pid_t>::failure(osErrorText(error));
    return Outcome<pid_t>::success(pid);
}

Outcome<WatchedChild> spawnWatched(const ChildCommand& command, int piped) {
    using Result = Outcome<WatchedChild>;
    Pipe output;
    if (const int e = openPipe(output); e != 0) return Result::failure(osErrorText(e));
    // Everything the child needs is prepared before fork: after it, only async-signal-safe calls are made.
    auto argv = argvOf(command);
    const pid_t parent = ::getpid();
    // The stop signals stay blocked through exec: a stop sent before the program has set itself up waits
    // until it takes them, instead of ending it by the default action before it could write anything.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopSignals, s);
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nullFd < 0) return Result::failure(osErrorText(errno));
    int reportPipe[2];  // carries the errno of a failed exec back to us
    if (::pipe2(reportPipe, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(nullFd);
        return Result::failure(osErrorText(e));
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &stopSignals, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The app may have died between fork and prctl: then nobody is left to stop the recording.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(nullFd, STDIN_FILENO);
        ::dup2(output.write.get(), piped);
        ::close_range(kFirstNonStandardFd, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execv(command.program.c_str(), argv.data());
        const int e = errno;
        (void)!::write(reportPipe[1], &e, sizeof e);
        ::_exit(127);
    }
    const int forkError = errno;
    ::close(nullFd);
    ::close(reportPipe[1]);
    if (pid < 0) {
        ::close(reportPipe[0]);
        return Result::failure(osErrorText(forkError));
    }
    int execError = 0;
    ssize_t n;
    do {
        n = ::read(reportPipe[0], &execError, sizeof execError);
    } while (n < 0 && errno == EINTR);
    ::close(reportPipe[0]);
    if (n == static_cast<ssize_t>(sizeof execError)) {
        (void)waitForExit(pid);
        return Result::failure(osErrorText(execError));
    }
    output.write.reset();
    WatchedChild child{pid, output.read.get()};
    output.read.release();
    return Result::success(child);
}

Outcome<CollectedRun> runCollectingOutput(const ChildCommand& command) {
    using Result = Outcome<CollectedRun>;
    Pipe out;
    Pipe err;
    if (const int e = openPipe(out); e != 0) return Result::failure(osErrorText(e));
    if (const int e = openPipe(err); e != 0) return Result::failure(osErrorText(e));

    SpawnSetup setup;
    setup.openNullAs(STDIN_FILENO);
    setup.dupTo(out.write.get(), STDOUT_FILENO);
    setup.dupTo(err.write.get(), STDERR_FILENO);
    pid_t pid = -1;
    if (const int e = setup.spawn(command, pid); e != 0) return Result::failure(osErrorText(e));
    out.write.reset();
    err.write.reset();

    CollectedRun run;
    const int readError = drainBoth(out.read.get(), err.read.get(), run.out, run.err);
    out.read.reset();  // after a read error the child must not block on a full pipe while we wait
    err.read.reset();
    const auto waited = waitForExit(pid);
    if (!waited.ok()) return Result::failure(waited.error());
    if (readError != 0) return Result::failure(osErrorText(readError));
    run.waitStatus = waited.value();
    return Result::success(std::move(run));
}

Outcome<Nothing> runFeedingInput(const ChildCommand& command, const std::string& input) {
    Pipe in;
    if (const int e = openPipe(in); e != 0) return Outcome<Nothing>::failure(osErrorText(e));
    SpawnSetup setup;
    setup.dupTo(in.read.get(), STDIN_FILENO);
    pid_t pid = -1;
    if (const int e = setup.spawn(command, pid); e != 0) return Outcome<Nothing>::failure(osErrorText(e));
    in.read.reset();

    auto written = writeAll(in.write.get(), input);
    in.write.reset();  // end of input: the tool takes what it got
    const auto waited = waitForExit(pid);
    if (!written.ok()) return written;
    if (!waited.ok()) return Outcome<Nothing>::failure(waited.error());
    return succeeded();
}

}  // namespace lumra::desktop
