#include "run/crash_report.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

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
// What is being played: a step (its number, line and text), or else what stepOther names.
size_t stepNumber = 0;
int stepLine = 0;
const char* stepSource = "";
const char* stepOther = "the start of the run";
LPTOP_LEVEL_EXCEPTION_FILTER filterBefore = nullptr;

void writeAll(const char* text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
              nullptr);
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
    writeStep();
    writeAll("\n");
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

CrashReport::CrashReport(std::FILE* record) {
    recordStream = record;
    playing("the start of the run");
    filterBefore = SetUnhandledExceptionFilter(onCrash);
}

CrashReport::~CrashReport() {
    SetUnhandledExceptionFilter(filterBefore);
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
