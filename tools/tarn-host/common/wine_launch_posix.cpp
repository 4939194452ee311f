/*
 * Runs a Windows PE module through Wine on POSIX hosts by replacing this process with Wine running
 * the matching Windows build of tarn-host. runWindowsModuleUnderWine first checks the module
 * argument and reads its PE header. It then has planWineLaunch pick Wine, the host executable and
 * a prefix from the environment, and checks that 32-bit programs can start when the module is for
 * x86. After that it sets Wine's environment variables and prepares the prefix under a file lock,
 * then calls execv. runAndWait is the one way Wine's helper commands are run, with their output
 * redirected; setWineEnvironment must come before preparePrefix so that wineboot sees the prefix
 * and architecture.
 */
#include "common/wine_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/files.h"
#include "common/module_file.h"

extern char** environ;

#ifndef TARN_HOST_INSTALLED_BUILDS
// A build can define this path; otherwise this relative default is passed to the lookup as is.
#define TARN_HOST_INSTALLED_BUILDS "../libexec/tarn-host"
#endif

namespace tarn_host {

namespace {

constexpr int EXIT_USAGE_STATUS = 2;
// Written into a prefix once wineboot has made it whole.
const char* const PREFIX_READY = "/.tarn-host-ready";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

WineLookup lookupFromEnvironment() {
    WineLookup lookup;
    lookup.programFolder = programFolder();
    lookup.installedBuilds = TARN_HOST_INSTALLED_BUILDS;
    lookup.hostExeX86 = environment("TARN_HOST_EXE_X86");
    lookup.hostExeX64 = environment("TARN_HOST_EXE_X64");
    lookup.path = environment("PATH");
    // A fixed Wine folder list is used alongside the PATH taken from the environment.
    lookup.wineFolders = {"/usr/lib/wine"};
    lookup.cacheHome = environment("XDG_CACHE_HOME");
    lookup.home = environment("HOME");
    return lookup;
}

bool isRegularFile(const std::string& path) {
    struct stat info;
    // stat follows symbolic links, so a link to a regular file counts as one.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Wine's settings for every program it starts for tarn-host: the prefix, no debug output, no
// offer to install Mono or Gecko, no debugger started for a crash (Wine's one line naming the
// fault stays; its debugger would print pages), no window.
void setWineEnvironment(const WinePlan& plan) {
    setenv("WINEPREFIX", plan.prefix.c_str(), 1);
    setenv("WINEARCH", plan.wineArch, 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winedbg.exe=d", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

// Runs program with args, standard input from /dev/null and its output into outputFile ("" for
// /dev/null), and waits. The exit status, or -1 with error set when it could not be started or
// did not exit.
int runAndWait(const std::vector<std::string>& argv, const std::string& outputFile,
               std::string& error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const char* output = outputFile.empty() ? "/dev/null" : outputFile.c_str();
    // The file actions run in the child, in this order: standard input from /dev/null, standard
    // output to the file (truncated), then standard error as a copy of standard output, so that
    // both streams land in one file.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> pointers;
    for (const std::string& arg : argv) {
        pointers.push_back(const_cast<char*>(arg.c_str()));
    }
    pointers.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn, unlike posix_spawnp, takes pointers[0] as a path, so the program is not looked
    // up in PATH.
    const int started =
        posix_spawn(&child, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        error = std::strerror(started);
        // posix_spawn returns its error rather than setting errno. errno is set here so that
        // thirtyTwoBitProblem can tell ENOEXEC from other failures.
        errno = started;
        return -1;
    }
    int status = 0;
    // A wait interrupted by a signal is retried.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            error = std::strerror(errno);
            return -1;
        }
    }
    if (!WIFEXITED(status)) {
        error = "ended by signal " + std::to_string(WTERMSIG(status));
        // errno is cleared so that a death by signal is not read as a leftover ENOEXEC.
        errno = 0;
        return -1;
    }
    return WEXITSTATUS(status);
}

// Whether Wine for 32-bit programs starts on this machine ("wine --version"): a kernel without
// 32-bit support refuses to start it (ENOEXEC), or a wrapper script fails to. Empty when it does.
std::string thirtyTwoBitProblem(const std::string& wine) {
    std::string error;
    const int status = runAndWait({wine, "--version"}, "", error);
    if (status == 0) {
        return "";
    }
    // Only ENOEXEC (the kernel refusing the binary) or a nonzero exit counts as a 32-bit problem;
    // any other start failure is reported as a plain failure to start.
    if (status < 0 && errno != ENOEXEC) {
        return "cannot start " + wine + ": " + error;
    }
    return "this machine cannot run 32-bit programs ('" + wine + " --version'" +
           (status < 0 ? ": " + error : " ended with exit status " + std::to_string(status)) + ")";
}

// Makes the prefix on first use, under a lock so that tarn-hosts started together make it once.
// Empty when the prefix is ready; otherwise the cause.
std::string preparePrefix(const WinePlan& plan) {
    const std::string folder = folderOf(plan.prefix);
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) {
        return "cannot make the folder '" + folder + "': " + code.message();
    }
    const std::string lockFile = plan.prefix + ".lock";
    // The lock file sits beside the prefix rather than inside it, so it can exist before the
    // prefix folder does. O_CLOEXEC keeps the descriptor out of the wineboot child.
    const int lock = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // flock blocks while another tarn-host prepares the same prefix. That process writes the ready
    // marker on success, so this one then skips wineboot.
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        const std::string why = std::strerror(errno);
        if (lock >= 0) {
            close(lock);
        }
        return "cannot lock '" + lockFile + "': " + why;
    }
    std::string problem;
    // Readiness is decided by the marker, not by the prefix folder, so a wineboot that failed
    // halfway is run again on the next use.
    if (!isRegularFile(plan.prefix + PREFIX_READY)) {
        std::fprintf(stderr,
                     "tarn-host: setting up a Wine prefix in %s (first use, takes several "
                     "seconds)\n",
                     plan.prefix.c_str());
        std::fflush(stderr);
        const std::string log = plan.prefix + ".log";
        std::string error;
        const int status = runAndWait({plan.wine, "wineboot", "--init"}, log, error);
        if (status != 0) {
            problem =
                "cannot set up the Wine prefix " + plan.prefix + ": '" + plan.wine +
                " wineboot --init'" +
                (status < 0 ? ": " + error : " ended with exit status " + std::to_string(status)) +
                " (its output: " + log + ")";
        } else if (FILE* ready = std::fopen((plan.prefix + PREFIX_READY).c_str(), "w")) {
            std::fclose(ready);
        }
    }
    // Closing the descriptor releases the flock for any tarn-host waiting on it.
    close(lock);
    return problem;
}

int cannotRun(const std::string& module, const PeHeader& header, const std::string& why) {
    std::fprintf(stderr, "tarn-host: cannot run '%s', a Windows %s module: %s\n", module.c_str(),
                 machineName(header).c_str(), why.c_str());
    return EXIT_USAGE_STATUS;
}

} // namespace

std::optional<int> runWindowsModuleUnderWine(const std::string& command,
                                             const std::vector<std::string>& args) {
    const std::string module = moduleArgument(args);
    // nullopt means the argument is not a PE module that can be run here, and leaves the module to
    // the caller. Every later failure returns an exit status instead.
    if (module.empty() || !isRegularFile(module) ||
        moduleFileKindOf(module) != ModuleFileKind::Pe) {
        return std::nullopt;
    }
    std::string why;
    const std::optional<PeHeader> header = readPeHeaderOf(module, why);
    if (!header) {
        std::fprintf(stderr, "tarn-host: cannot load module '%s': not a loadable module (%s)\n",
                     module.c_str(), why.c_str());
        return EXIT_USAGE_STATUS;
    }
    if (header->machine == PeMachine::Other) {
        return cannotRun(module, *header,
                         "tarn-host runs modules for x86 and x64 only (it has no build for this "
                         "machine)");
    }
    const std::optional<WinePlan> plan =
        planWineLaunch(lookupFromEnvironment(), header->machine, isRegularFile, why);
    if (!plan) {
        return cannotRun(module, *header, why);
    }
    if (header->machine == PeMachine::X86) {
        const std::string problem = thirtyTwoBitProblem(plan->wine);
        if (!problem.empty()) {
            return cannotRun(module, *header, problem);
        }
    }
    setWineEnvironment(*plan);
    const std::string problem = preparePrefix(*plan);
    if (!problem.empty()) {
        return cannotRun(module, *header, problem);
    }
    std::vector<std::string> argv = {plan->wine, plan->hostExe, command};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (const std::string& arg : argv) {
        pointers.push_back(const_cast<char*>(arg.c_str()));
    }
    pointers.push_back(nullptr);
    // Buffered output is flushed because execv discards this process's stdio buffers.
    std::fflush(nullptr);
    execv(plan->wine.c_str(), pointers.data());
    // execv returns only on failure, with errno set.
    return cannotRun(module, *header, "cannot start " + plan->wine + ": " + std::strerror(errno));
}

} // namespace tarn_host
