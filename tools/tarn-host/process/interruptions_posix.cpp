#include "process/interruptions_posix.h"

#include <stddef.h>

namespace tarn_host {

namespace {

constexpr int INTERRUPTIONS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t INTERRUPTION_COUNT = sizeof INTERRUPTIONS / sizeof INTERRUPTIONS[0];

// The child being watched, 0 when none; read by the handler.
volatile sig_atomic_t watchedChild = 0;
// The actions the interruptions had before the handler, which a child gets back.
struct sigaction previousActions[INTERRUPTION_COUNT];

void onInterruption(int signal) {
    const pid_t child = watchedChild;
    if (child > 0) {
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
    }
    // The signal is blocked while its handler runs: raised again with the default action, it
    // ends the process as soon as the handler returns.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

} // namespace

sigset_t interruptionSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int interruption : INTERRUPTIONS) {
        sigaddset(&set, interruption);
    }
    return set;
}

void handleInterruptions() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action {};
    action.sa_handler = onInterruption;
    action.sa_mask = interruptionSet();
    for (size_t i = 0; i < INTERRUPTION_COUNT; ++i) {
        sigaction(INTERRUPTIONS[i], nullptr, &previousActions[i]);
        if (previousActions[i].sa_handler != SIG_IGN) {
            sigaction(INTERRUPTIONS[i], &action, nullptr);
        }
    }
}

void restoreInterruptions() {
    for (size_t i = 0; i < INTERRUPTION_COUNT; ++i) {
        sigaction(INTERRUPTIONS[i], &previousActions[i], nullptr);
    }
}

void watchForInterruption(pid_t child) {
    watchedChild = child;
}

} // namespace tarn_host
