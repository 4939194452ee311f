/*
 * Finds the serve helper program from this program's folder and starts it with the given
 * arguments. serveProgram takes the first existing path from serveProgramCandidates or prints both
 * paths. launchServe hands a found path to the platform's startServeProgram.
 */
#include "launch/serve_launch.h"

#include <cstdio>

#include "common/exit_status.h"
#include "common/files.h"

// Set by the build: the relative path from tarn-host's folder to the installed helper programs.
#ifndef TARN_HOST_INSTALLED_PROGRAMS
#define TARN_HOST_INSTALLED_PROGRAMS "../libexec/tarn-host"
#endif

namespace tarn_host {

namespace {

#ifdef _WIN32
constexpr const char* SERVE_PROGRAM = "tarn-host-serve.exe";
#else
constexpr const char* SERVE_PROGRAM = "tarn-host-serve";
#endif

} // namespace

std::vector<std::string> serveProgramCandidates(const std::string& programFolder,
                                                const std::string& installedPrograms) {
    // Order matters, since the path beside this program wins. For example, folder "/opt/sdk/bin"
    // with the default gives "/opt/sdk/bin/../libexec/tarn-host/tarn-host-serve" second.
    return {programFolder + "/" + SERVE_PROGRAM,
            programFolder + "/" + installedPrograms + "/" + SERVE_PROGRAM};
}

std::optional<std::string> serveProgram() {
    const std::vector<std::string> candidates =
        serveProgramCandidates(programFolder(), TARN_HOST_INSTALLED_PROGRAMS);
    for (const std::string& candidate : candidates) {
        if (isRegularFile(candidate)) {
            return candidate;
        }
    }
    // Indexing [0] and [1] holds because serveProgramCandidates returns exactly two paths.
    std::fprintf(stderr,
                 "tarn-host serve: this tarn-host has no serve: no %s beside it (%s) or installed "
                 "with it (%s); it is built where Boost's headers are (Debian's libboost-dev)\n",
                 SERVE_PROGRAM, candidates[0].c_str(), candidates[1].c_str());
    return std::nullopt;
}

int launchServe(const std::vector<std::string>& args) {
    const std::optional<std::string> program = serveProgram();
    // When nothing was found, serveProgram has already printed the line and EXIT_USAGE is
    // returned.
    return program ? startServeProgram(*program, args) : EXIT_USAGE;
}

} // namespace tarn_host
