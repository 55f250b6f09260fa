// A probe preloaded into lumra-desktop by the benchmarks (LD_PRELOAD): it measures how long the window's main
// loop goes without turning. A timer on the default main context asks to run every kTickMs; every gap between
// two runs of at least kReportMs is appended to the file named by LUMRA_MAIN_LOOP_PROBE_LOG as
//   <wall-clock ms when the loop turned again> <gap ms> <ms the main thread ran> <ms it waited for a CPU>
// The last two come from the thread's scheduler statistics: on a machine busy with other work, a gap made
// only of waiting for a CPU is the machine's, not the app's. Nothing in the app knows about the probe, so the
// same probe measures any build. The program's children (web processes, the capture tool) are left without
// it.
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr guint kTickMs = 10;
constexpr gint64 kReportMs = 50;

int logFd = -1;
int schedFd = -1;  // the main thread's /proc schedstat: ns on a CPU, ns runnable but waiting for one, slices
gint64 lastTurnUs = 0;
unsigned long long lastRunNs = 0, lastWaitNs = 0;

void readSchedstat(unsigned long long& runNs, unsigned long long& waitNs) {
    char text[96];
    const ssize_t n = schedFd < 0 ? -1 : ::pread(schedFd, text, sizeof text - 1, 0);
    runNs = waitNs = 0;
    if (n <= 0) return;
    text[n] = '\0';
    (void)std::sscanf(text, "%llu %llu", &runNs, &waitNs);
}

gboolean onTick(gpointer) {
    const gint64 now = g_get_monotonic_time();
    const gint64 gapMs = (now - lastTurnUs) / 1000;
    unsigned long long runNs, waitNs;
    readSchedstat(runNs, waitNs);
    if (gapMs >= kReportMs) {
        char line[96];
        const int n = std::snprintf(
            line, sizeof line, "%lld %lld %llu %llu\n", static_cast<long long>(g_get_real_time() / 1000),
            static_cast<long long>(gapMs), (runNs - lastRunNs) / 1000000, (waitNs - lastWaitNs) / 1000000);
        // One short append per stall; a failed write only loses that figure.
        if (n > 0) (void)!::write(logFd, line, static_cast<size_t>(n));
    }
    lastTurnUs = now;
    lastRunNs = runNs;
    lastWaitNs = waitNs;
    return G_SOURCE_CONTINUE;
}

__attribute__((constructor)) void installProbe() {
    unsetenv("LD_PRELOAD");
    const char* path = std::getenv("LUMRA_MAIN_LOOP_PROBE_LOG");
    if (!path) return;
    logFd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (logFd < 0) return;
    // The constructor runs on the thread that will run the main loop.
    schedFd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    lastTurnUs = g_get_monotonic_time();
    readSchedstat(lastRunNs, lastWaitNs);
    g_timeout_add(kTickMs, onTick, nullptr);
}

}  // namespace
