// The part of the watch that is no platform's: which command it names, how long a run may make
// no progress, and the judging of a module file before the watch begins (exit_watch.h).
#include "run/exit_watch.h"

#include <cstdio>

#include "common/exit_status.h"
#include "module/module_file.h"

namespace tarn_host {

namespace {

const char* commandName = "run";
unsigned hangLimit = 0; // seconds; 0: none

} // namespace

void watchCommand(const char* name) {
    commandName = name;
}

const char* watchedCommand() {
    return commandName;
}

void setHangLimit(unsigned seconds) {
    hangLimit = seconds;
}

unsigned hangLimitSeconds() {
    return hangLimit;
}

std::optional<int> watchModuleRun(const std::string& module) {
    // The file is judged before the run's process is started, so that a file that is no module
    // is one line at once.
    const std::string error = moduleFileError(module);
    if (!error.empty()) {
        std::fprintf(stderr, "tarn-host: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    return watchRun();
}

} // namespace tarn_host
