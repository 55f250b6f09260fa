#include "core/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace lumra {

namespace {

// One write per line so lines from concurrent writers never interleave; a short write on a pipe is finished
// with further writes rather than dropped.
void writeLine(std::string_view prefix, std::string_view message) {
    std::string line;
    line.reserve(prefix.size() + message.size() + 1);
    line.append(prefix).append(message).push_back('\n');
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

void logErr(std::string_view message) {
    writeLine("lumra-capture: ", message);
}

void fail(std::string_view message) {
    writeLine("lumra-capture [FAIL] ", message);
    // _exit rather than exit: other threads (sound-server callbacks) may still be running, and static
    // destructors must not run under them.
    std::fflush(nullptr);
    ::_exit(1);
}

}  // namespace lumra
