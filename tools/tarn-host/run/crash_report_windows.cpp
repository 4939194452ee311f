#include "run/crash_report.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "run/run_position.h"

namespace tarn_host {

namespace {

struct CrashException {
    DWORD code;
    const char* name; // as the crash line shows it
};

constexpr CrashException crashExceptions[] = {
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION, access violation"},
    {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION, illegal instruction"},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO, integer division by zero"},
    {0xC00000FD, "EXCEPTION_STACK_OVERFLOW, stack overflow"},
    {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN, fast fail"},
};

// What the filter uses, set up before any crash: it allocates nothing.
std::FILE* recordStream = nullptr;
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
    if (recordStream != nullptr) {
        std::fflush(recordStream);
    }
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    const char* name = nullptr;
    for (const CrashException& crash : crashExceptions) {
        if (crash.code == code) {
            name = crash.name;
        }
    }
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

CrashReport::CrashReport(std::FILE* record) {
    recordStream = record;
    filterBefore = SetUnhandledExceptionFilter(onCrash);
}

CrashReport::~CrashReport() {
    SetUnhandledExceptionFilter(filterBefore);
    recordStream = nullptr;
}

} // namespace tarn_host
