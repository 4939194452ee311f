#include "run/crash_report.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>

#include "run/exit_watch.h"
#include "run/run_position.h"

namespace tarn_host {

namespace {

struct CrashSignal {
    int number;
    struct sigaction before;
};

CrashSignal crashSignals[] = {
    {SIGSEGV, {}}, {SIGBUS, {}}, {SIGILL, {}}, {SIGFPE, {}}, {SIGABRT, {}},
};

// What the handler uses, set up before any crash: it allocates nothing.
std::FILE* transcriptStream = nullptr;
// A stack of its own for the handler, so that a script that overflowed its stack is reported too.
char handlerStack[64 * 1024];

void writeAll(const char* text) {
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

// The program is ending: the buffers are written out without taking their locks (the crash
// may have stopped the program inside a stream call, and the lock would never be released),
// the line is written, and the signal is raised again with its default action, which ends the
// program once the handler returns and the signal is unblocked.
void onCrash(int number) {
    fflush_unlocked(stdout);
    if (transcriptStream != nullptr) {
        fflush_unlocked(transcriptStream);
    }
    bool crash = true;
    const char* name = signalName(number, crash);
    if (!runWatched()) {
        writeAll("tarn-host run: the script crashed (");
        writeAll(name);
        writeAll(") in ");
        runPosition().describe(writeAll);
        writeAll("\n");
    }
    signal(number, SIG_DFL);
    raise(number);
}

} // namespace

CrashReport::CrashReport(std::FILE* transcript) {
    transcriptStream = transcript;
    stack_t stack{};
    stack.ss_sp = handlerStack;
    stack.ss_size = sizeof handlerStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onCrash;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (CrashSignal& crash : crashSignals) {
        sigaction(crash.number, &action, &crash.before);
    }
}

CrashReport::~CrashReport() {
    for (CrashSignal& crash : crashSignals) {
        sigaction(crash.number, &crash.before, nullptr);
    }
    transcriptStream = nullptr;
}

} // namespace tarn_host
