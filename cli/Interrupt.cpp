#include "cli/Interrupt.h"

#include <algorithm>
#include <csignal>
#include <sys/types.h>
#include <cstring>
#include <unistd.h>

#include <mutex>

#include "cli/ExitCodes.h"

namespace cli {

namespace {

volatile sig_atomic_t gInterrupts = 0;
char gCleanupPath[4096] = {};
// A few at a time at most (a video in, a preview out); 0 is a free slot.
volatile sig_atomic_t gChildren[8] = {};

void OnInterrupt(int)
{
    gInterrupts = gInterrupts + 1;
    // The helpers' work is not wanted any more: they stop at once, and a
    // program waiting on one (its probe, its frames) goes on to the end of
    // the run.
    for (const volatile sig_atomic_t& child : gChildren) {
        if (child > 0) {
            kill(child, SIGKILL);
        }
    }
    if (gInterrupts > 1) {
        if (gCleanupPath[0] != '\0') {
            unlink(gCleanupPath);
        }
        _exit(kExitCancelled);
    }
}

} // namespace

void InstallInterruptHandler()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A closed terminal or a reader of the trace that went away ends the run
    // the same way, leaving no partial output.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        sigaction(signal, &action, nullptr);
    }
}

bool Interrupted() { return gInterrupts > 0; }

void RegisterChild(int pid)
{
    for (volatile sig_atomic_t& child : gChildren) {
        if (child == 0) {
            child = pid;
            return;
        }
    }
}

void UnregisterChild(int pid)
{
    for (volatile sig_atomic_t& child : gChildren) {
        if (child == pid) {
            child = 0;
        }
    }
}

void SetInterruptCleanupPath(const std::string& path)
{
    // Files are made on several threads at once (a clip's frames): one path
    // is written at a time.
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    // The first byte goes in last, so that a handler running meanwhile sees
    // either no path or the whole of it.
    gCleanupPath[0] = '\0';
    const size_t n = std::min(path.size(), sizeof gCleanupPath - 1);
    if (n == 0) {
        return;
    }
    std::memcpy(gCleanupPath + 1, path.data() + 1, n - 1);
    gCleanupPath[n] = '\0';
    gCleanupPath[0] = path[0];
}

} // namespace cli
