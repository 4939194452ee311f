// The crash handler: the last words of a process whose code crashes, said once the crash has
// happened and before the process ends as the crash would have ended it, so that its exit
// status stays what a parent, a shell or a CI job expects of a crash. run's crash report
// (run/crash_report.h) flushes its output and names the crash there; a check's child
// (process/isolation.h) sends the work's last word and the crash to its parent.
//
// POSIX (crash_handler_posix.cpp): SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, caught on a
// stack of the handler's own (a stack overflow is reported too); once lastWords returns, the
// signal is raised again with its default action. Windows (crash_handler_windows.cpp): an
// unhandled exception, with a part of the thread's stack kept for it (a stack overflow is
// reported too, under Wine as well); once lastWords returns, the search goes on and the process
// ends with the exception's code.
//
// lastWords runs in a process that has crashed: it may only write what is prepared (no
// allocation, no lock). One handler is in place at a time; the one made last is the one
// called.
#ifndef TARN_HOST_PROCESS_CRASH_HANDLER_H
#define TARN_HOST_PROCESS_CRASH_HANDLER_H

#ifdef _WIN32
struct _EXCEPTION_RECORD;
#endif

namespace tarn_host {

#ifdef _WIN32
using LastWords = void (*)(const _EXCEPTION_RECORD& exception);
#else
using LastWords = void (*)(int signal);
#endif

class CrashHandler {
public:
    // Catches crashes from now on, in this thread (Windows: the stack kept is this thread's).
    explicit CrashHandler(LastWords lastWords);
    // Crashes end the process as they did before.
    ~CrashHandler();
    CrashHandler(const CrashHandler&) = delete;
    CrashHandler& operator=(const CrashHandler&) = delete;

#ifndef _WIN32
    // The default actions for the signals of a crash, so that a crash ends the process by its
    // signal even where a sanitizer runtime has put handlers of its own in place.
    static void restoreDefaults();
#endif
};

} // namespace tarn_host

#endif
