#include "run/crash_report.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "process/crash_name.h"
#include "run/exit_watch.h"
#include "run/run_position.h"

namespace tarn_host {

namespace {

// What the last words use, set up before any crash: they allocate nothing.
std::FILE* transcriptStream = nullptr;

void writeAll(const char* text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
              nullptr);
}

// The buffers are written out, then the line; a watched run's line is its watcher's, which the
// script cannot reach.
void lastWords(const EXCEPTION_RECORD& exception) {
    std::fflush(stdout);
    if (transcriptStream != nullptr) {
        std::fflush(transcriptStream);
    }
    if (runWatched()) {
        return;
    }
    const DWORD code = exception.ExceptionCode;
    writeAll("tarn-host ");
    writeAll(watchedCommand());
    writeAll(": the script crashed (");
    if (const CrashName* name = knownException(code)) {
        writeAll(name->name);
        writeAll(", ");
        writeAll(name->description);
    } else {
        char unknown[32];
        std::snprintf(unknown, sizeof unknown, "exception 0x%08lX",
                      static_cast<unsigned long>(code));
        writeAll(unknown);
    }
    writeAll(") in ");
    runPosition().describe(writeAll);
    writeAll("\n");
}

LastWords withTranscript(std::FILE* transcript) {
    transcriptStream = transcript;
    return lastWords;
}

} // namespace

CrashReport::CrashReport(std::FILE* transcript) : handler_(withTranscript(transcript)) {}

CrashReport::~CrashReport() {
    transcriptStream = nullptr;
}

} // namespace tarn_host
