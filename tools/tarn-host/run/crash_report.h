// CrashReport: what a run leaves behind when the script crashes. While one is alive, a crash
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT on Linux; an unhandled exception in the Windows
// build) first writes out what standard output and the transcript being recorded still hold
// in their buffers, so that the traffic up to the crossing that crashed reaches its file or
// pipe, then prints one line on standard error naming the crash and the step being played,
// and then lets the program end as the crash would have ended it (the same signal, the same
// exception code), so that the exit status stays what a shell or a CI job expects of a crash.
//
// What is being played is noted before it is played (playing()), at the cost of a few stores,
// so that at the crash nothing is allocated: the handler only flushes and writes. Only one
// CrashReport may be alive at a time; the record stream must stay open while it is (or be
// null).
// crash_report_posix.cpp, crash_report_windows.cpp.
#ifndef TARN_HOST_RUN_CRASH_REPORT_H
#define TARN_HOST_RUN_CRASH_REPORT_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace tarn_host {

class CrashReport {
public:
    // Catches crashes from now on; record is the --record file's stream, or null.
    explicit CrashReport(std::FILE* record);
    // Crashes end the program as they did before.
    ~CrashReport();
    CrashReport(const CrashReport&) = delete;
    CrashReport& operator=(const CrashReport&) = delete;

    // What is being played now, as the crash line names it: "step 3 (line 3: timer 7)". source
    // is kept by pointer: it must stay as it is until the next call.
    void playing(size_t step, int line, const std::string& source);
    // Anything else the host does with the script ("the creation of the script"); what must
    // last as long as the report.
    void playing(const char* what);
};

} // namespace tarn_host

#endif
