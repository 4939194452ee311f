#include "launch/serve_launch.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/files.h"
#include "common/exit_status.h"

// Set by the build: the relative path from tarn-host's folder to the installed helper programs,
// the shared library that tarn-host-serve needs (its soname) and the Debian package that has it.
#ifndef TARN_HOST_INSTALLED_PROGRAMS
#define TARN_HOST_INSTALLED_PROGRAMS "../libexec/tarn-host"
#endif
#ifndef TARN_HOST_SERVE_LIBRARY
#define TARN_HOST_SERVE_LIBRARY ""
#endif
#ifndef TARN_HOST_SERVE_PACKAGE
#define TARN_HOST_SERVE_PACKAGE ""
#endif

namespace tarn_host {

namespace {

constexpr const char* SERVE_PROGRAM = "tarn-host-serve";

// Loads the library serve needs, as the dynamic loader will when serve starts; the loader's
// reason when it cannot (the library, or one it needs, is missing or damaged), else empty.
std::string libraryProblem() {
    const char* library = TARN_HOST_SERVE_LIBRARY;
    if (*library == '\0') {
        return "";
    }
    void* handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return why != nullptr ? why : std::string(library) + " cannot be loaded";
    }
    dlclose(handle);
    return "";
}

// What to install for the library, in the words of the line that says it is missing.
std::string whatToInstall() {
    const std::string package = TARN_HOST_SERVE_PACKAGE;
    if (package.empty()) {
        return std::string("serve needs ") + TARN_HOST_SERVE_LIBRARY + " and what it needs";
    }
    return "serve needs Debian's package " + package + " (apt-get install " + package + ")";
}

} // namespace

std::vector<std::string> serveProgramCandidates(const std::string& programFolder,
                                                const std::string& installedPrograms) {
    return {programFolder + "/" + SERVE_PROGRAM,
            programFolder + "/" + installedPrograms + "/" + SERVE_PROGRAM};
}

int launchServe(const std::vector<std::string>& args) {
    const std::string folder = programFolder();
    const std::vector<std::string> candidates =
        serveProgramCandidates(folder, TARN_HOST_INSTALLED_PROGRAMS);
    std::string program;
    for (const std::string& candidate : candidates) {
        if (isRegularFile(candidate)) {
            program = candidate;
            break;
        }
    }
    if (program.empty()) {
        std::fprintf(stderr,
                     "tarn-host serve: this tarn-host has no serve: no %s beside it (%s) or "
                     "installed with it (%s); it is built where Debian's libcpp-httplib-dev is "
                     "installed\n",
                     SERVE_PROGRAM, candidates[0].c_str(), candidates[1].c_str());
        return EXIT_USAGE;
    }
    const std::string problem = libraryProblem();
    if (!problem.empty()) {
        std::fprintf(stderr, "tarn-host serve: cannot start %s: %s; %s\n", program.c_str(),
                     problem.c_str(), whatToInstall().c_str());
        return EXIT_USAGE;
    }
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    setenv(HOST_FOLDER_VARIABLE, folder.c_str(), 1);
    std::fflush(nullptr);
    execv(program.c_str(), argv.data());
    std::fprintf(stderr, "tarn-host serve: cannot start %s: %s\n", program.c_str(),
                 std::strerror(errno));
    return EXIT_USAGE;
}

} // namespace tarn_host
