#include "watch/watch_mode.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "capture/stop_signals.h"
#include "core/log.h"
#include "platform/server_watch.h"
#include "watch/watch_model.h"

namespace lumra {

namespace {

int64_t millisecondsSince1970() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// One line in one write, so that a reader never sees half of one. False when standard output is gone.
bool printLine(const std::string& text) {
    const std::string line = text + "\n";
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int runWatch(const sigset_t& signals) {
    // The parent's death is a stop signal like the others (they are blocked, so it waits for sigwaitinfo); a
    // parent that died before this line is seen by its pid.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) return 0;

    WatchModel model(::getpid());
    auto watch = platform::makePulseServerWatch();
    platform::ServerWatchHandlers handlers{
        [&model](const platform::ServerPicture& picture, bool first) {
            for (const std::string& line : model.picture(picture, first, millisecondsSince1970()))
                if (!printLine(line)) ::kill(::getpid(), SIGTERM);
        },
        [&model](const std::string& error) {
            if (!printLine(model.lost(error))) ::kill(::getpid(), SIGTERM);
        }};
    if (!watch->start(std::move(handlers))) fail("cannot start watching the sound server");
    for (;;) {
        const int signal = waitForStopSignal(signals);
        // Pausing means nothing here.
        if (signal == SIGUSR1 || signal == SIGUSR2 || signal < 0) continue;
        break;
    }
    watch->stop();
    return 0;
}

}  // namespace lumra
