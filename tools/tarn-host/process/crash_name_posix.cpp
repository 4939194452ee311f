/*
 * Names POSIX signals from a constant table of the signals that end a process, each marked as
 * either a fault of the program's own code or a signal sent to it. knownSignal looks a number up
 * without allocating. signalName and signalDescription build strings from that lookup, falling
 * back to the C library for numbers outside the table.
 */
#include "process/crash_name.h"

#include <signal.h>
#include <string.h>

namespace tarn_host {

namespace {

struct SignalEntry {
    int number;
    CrashName name;
    bool fault; // a fault of the program's own code, as opposed to a signal sent to it
};

// The signals that end a process, with the words the C library gives them.
const SignalEntry SIGNALS[] = {
    {SIGSEGV, {"SIGSEGV", "Segmentation fault"}, true},
    {SIGBUS, {"SIGBUS", "Bus error"}, true},
    {SIGILL, {"SIGILL", "Illegal instruction"}, true},
    {SIGFPE, {"SIGFPE", "Floating point exception"}, true},
    {SIGABRT, {"SIGABRT", "Aborted"}, true},
    {SIGTRAP, {"SIGTRAP", "Trace/breakpoint trap"}, true},
    {SIGSYS, {"SIGSYS", "Bad system call"}, true},
    {SIGKILL, {"SIGKILL", "Killed"}, false},
    {SIGTERM, {"SIGTERM", "Terminated"}, false},
    {SIGINT, {"SIGINT", "Interrupt"}, false},
    {SIGHUP, {"SIGHUP", "Hangup"}, false},
    {SIGQUIT, {"SIGQUIT", "Quit"}, false},
    {SIGPIPE, {"SIGPIPE", "Broken pipe"}, false},
    {SIGALRM, {"SIGALRM", "Alarm clock"}, false},
    {SIGUSR1, {"SIGUSR1", "User defined signal 1"}, false},
    {SIGUSR2, {"SIGUSR2", "User defined signal 2"}, false},
    {SIGXCPU, {"SIGXCPU", "CPU time limit exceeded"}, false},
    {SIGXFSZ, {"SIGXFSZ", "File size limit exceeded"}, false},
};

} // namespace

const CrashName* knownSignal(int number, bool* fault) {
    for (const SignalEntry& known : SIGNALS) {
        if (known.number == number) {
            // The fault flag is written on both paths, set to false for a number not in the table,
            // so a caller that passes it never reads it unset.
            if (fault != nullptr) {
                *fault = known.fault;
            }
            return &known.name;
        }
    }
    if (fault != nullptr) {
        *fault = false;
    }
    return nullptr;
}

std::string signalName(int number) {
    if (const CrashName* known = knownSignal(number)) {
        return known->name;
    }
    // sigabbrev_np gives the abbreviation without its prefix, so "SIG" is put back; for a number
    // it has no name for, such as 40, the line reads "signal 40".
    const char* abbreviation = sigabbrev_np(number);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                   : "signal " + std::to_string(number);
}

std::string signalDescription(int number) {
    const CrashName* known = knownSignal(number);
    return known != nullptr ? known->description : strsignal(number);
}

} // namespace tarn_host
