// tarn-host check in the Windows build, until its isolation (a child process per check in a job
// object), its crash reports and its memory checks exist for Windows: the subcommand says so
// and exits 2, so that nothing reads as a passed check.
#include <cstdio>

#include "subcommands.h"

namespace tarn_host {

namespace {

const char* const UNAVAILABLE = "tarn-host check: check is not available in this build yet\n";

} // namespace

std::string checkUsage() {
    return UNAVAILABLE;
}

int checkCommand(const std::vector<std::string>&) {
    std::fputs(UNAVAILABLE, stderr);
    return EXIT_USAGE;
}

} // namespace tarn_host
