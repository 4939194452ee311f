#include "process/crash_handler.h"

#include <signal.h>

namespace tarn_host {

namespace {

struct CrashSignal {
    int number;
    struct sigaction before;
};

CrashSignal crashSignals[] = {
    {SIGSEGV, {}}, {SIGBUS, {}}, {SIGILL, {}}, {SIGFPE, {}}, {SIGABRT, {}},
};

LastWords lastWordsNow = nullptr;
// The stack the handler runs on, so that a stack overflow is reported too.
alignas(16) char handlerStack[64 * 1024];

// SA_RESETHAND has put the default action back: the signal raised again ends the process as
// it would have ended without the handler, once the handler returns and the signal is
// unblocked.
void onCrash(int number) {
    if (lastWordsNow != nullptr) {
        lastWordsNow(number);
    }
    signal(number, SIG_DFL);
    raise(number);
}

} // namespace

CrashHandler::CrashHandler(LastWords lastWords) {
    lastWordsNow = lastWords;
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

void CrashHandler::restoreDefaults() {
    for (const CrashSignal& crash : crashSignals) {
        signal(crash.number, SIG_DFL);
    }
}

CrashHandler::~CrashHandler() {
    for (CrashSignal& crash : crashSignals) {
        sigaction(crash.number, &crash.before, nullptr);
    }
    lastWordsNow = nullptr;
}

} // namespace tarn_host
