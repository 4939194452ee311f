#include "run/crash_report.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "run/exit_watch.h"
#include "run/run_position.h"

namespace tarn_host {

namespace {

// What the filter uses, set up before any crash: it allocates nothing.
std::FILE* transcriptStream = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER filterBefore = nullptr;

void writeAll(const char* text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
              nullptr);
}

// The program is ending: the buffers are written out, the line is written, and the search
// goes on, so that the program ends with the exception's code as it would have without this.
LONG WINAPI onCrash(EXCEPTION_POINTERS* pointers) {
    std::fflush(stdout);
    if (transcriptStream != nullptr) {
        std::fflush(transcriptStream);
    }
    // A watched run's line is its watcher's, which the script cannot reach.
    if (runWatched()) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    const char* name = exceptionName(code);
    char unknown[32];
    if (name == nullptr) {
        std::snprintf(unknown, sizeof unknown, "exception 0x%08lX",
                      static_cast<unsigned long>(code));
        name = unknown;
    }
    writeAll("tarn-host run: the script crashed (");
    writeAll(name);
    writeAll(") in ");
    runPosition().describe(writeAll);
    writeAll("\n");
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

CrashReport::CrashReport(std::FILE* transcript) {
    transcriptStream = transcript;
    filterBefore = SetUnhandledExceptionFilter(onCrash);
}

CrashReport::~CrashReport() {
    SetUnhandledExceptionFilter(filterBefore);
    transcriptStream = nullptr;
}

} // namespace tarn_host
