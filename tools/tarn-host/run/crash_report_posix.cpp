#include "run/crash_report.h"

#include <unistd.h>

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
    size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

// The buffers are written out without taking their locks (the crash may have stopped the
// program inside a stream call, and the lock would never be released), then the line.
void lastWords(int number) {
    fflush_unlocked(stdout);
    if (transcriptStream != nullptr) {
        fflush_unlocked(transcriptStream);
    }
    const CrashName* name = knownSignal(number);
    if (!runWatched() && name != nullptr) {
        writeAll("tarn-host ");
        writeAll(watchedCommand());
        writeAll(": the script crashed (");
        writeAll(name->name);
        writeAll(", ");
        writeAll(name->description);
        writeAll(") in ");
        runPosition().describe(writeAll);
        writeAll("\n");
    }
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
