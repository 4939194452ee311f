#include "run/crash_report.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>

namespace tarn_host {

namespace {

struct CrashSignal {
    int number;
    const char* name; // "SIGSEGV, Segmentation fault", as the crash line shows it
    struct sigaction before;
};

CrashSignal crashSignals[] = {
    {SIGSEGV, "SIGSEGV, Segmentation fault", {}},
    {SIGBUS, "SIGBUS, Bus error", {}},
    {SIGILL, "SIGILL, Illegal instruction", {}},
    {SIGFPE, "SIGFPE, Floating point exception", {}},
    {SIGABRT, "SIGABRT, Aborted", {}},
};

// What the handler uses, set up before any crash: it allocates nothing.
std::FILE* recordStream = nullptr;
// What is being played: a step (its number, line and text), or else what stepOther names.
size_t stepNumber = 0;
int stepLine = 0;
const char* stepSource = "";
const char* stepOther = "the start of the run";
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

// A number in decimal digits, without the C library's formatting.
void writeNumber(size_t number) {
    char digits[24];
    size_t at = sizeof digits;
    digits[--at] = '\0';
    do {
        digits[--at] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    writeAll(digits + at);
}

// "step 3 (line 5: timer 7)", or what else is being played.
void writeStep() {
    if (stepOther != nullptr) {
        writeAll(stepOther);
        return;
    }
    writeAll("step ");
    writeNumber(stepNumber);
    writeAll(" (line ");
    writeNumber(static_cast<size_t>(stepLine));
    writeAll(": ");
    writeAll(stepSource);
    writeAll(")");
}

// The program is ending: the buffers are written out without taking their locks (the crash
// may have stopped the program inside a stream call, and the lock would never be released),
// the line is written, and the signal is raised again with its default action, which ends the
// program once the handler returns and the signal is unblocked.
void onCrash(int number) {
    fflush_unlocked(stdout);
    if (recordStream != nullptr) {
        fflush_unlocked(recordStream);
    }
    const char* name = "a signal";
    for (const CrashSignal& crash : crashSignals) {
        if (crash.number == number) {
            name = crash.name;
        }
    }
    writeAll("tarn-host run: the script crashed (");
    writeAll(name);
    writeAll(") in ");
    writeStep();
    writeAll("\n");
    signal(number, SIG_DFL);
    raise(number);
}

} // namespace

CrashReport::CrashReport(std::FILE* record) {
    recordStream = record;
    playing("the start of the run");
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
    recordStream = nullptr;
}

void CrashReport::playing(size_t step, int line, const std::string& source) {
    stepNumber = step;
    stepLine = line;
    stepSource = source.c_str();
    stepOther = nullptr;
}

void CrashReport::playing(const char* what) {
    stepOther = what;
}

} // namespace tarn_host
