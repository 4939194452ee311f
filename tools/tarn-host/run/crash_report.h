// CrashReport: what a run leaves behind when the script crashes. While one is alive, a crash
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT on Linux; an unhandled exception in the Windows
// build) first writes out what standard output and the transcript being written still hold
// in their buffers, so that the traffic up to the crossing that crashed reaches its file or
// pipe, then a line on standard error names the crash and what was being played
// (run_position.h), and the program ends as the crash would have ended it (the same signal,
// the same exception code), so that the exit status stays what a shell or a CI job expects of
// a crash. The line is written by the process that watches the run (exit_watch.h), which the
// script cannot reach; the handler writes it only when the run is not watched.
//
// The handler (process/crash_handler.h) allocates nothing: it only flushes and writes, naming
// the crash as process/crash_name.h does. Only one CrashReport may be alive at a time; the
// transcript's stream must stay open while it is (or be null).
// crash_report_posix.cpp, crash_report_windows.cpp.
#ifndef TARN_HOST_RUN_CRASH_REPORT_H
#define TARN_HOST_RUN_CRASH_REPORT_H

#include <cstdio>

#include "process/crash_handler.h"

namespace tarn_host {

class CrashReport {
public:
    // Catches crashes from now on; transcript is the stream of the transcript being written
    // (--record), or null.
    explicit CrashReport(std::FILE* transcript);
    // Crashes end the program as they did before.
    ~CrashReport();
    CrashReport(const CrashReport&) = delete;
    CrashReport& operator=(const CrashReport&) = delete;

private:
    CrashHandler handler_;
};

} // namespace tarn_host

#endif
