#include "launch/wine_launch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/files.h"
#include "module/module_file.h"
#include "common/terminal.h"
#include "common/exit_status.h"
#include "common/text_util.h"
#include "launch/serve_launch.h"
#include "process/crash_name.h"

extern char** environ;

#ifndef TARN_HOST_INSTALLED_BUILDS
#define TARN_HOST_INSTALLED_BUILDS "../libexec/tarn-host"
#endif

namespace tarn_host {

namespace {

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
    lookup.wineFolders = {"/usr/lib/wine"};
    lookup.cacheHome = environment("XDG_CACHE_HOME");
    lookup.home = environment("HOME");
    return lookup;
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
    const int started =
        posix_spawn(&child, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        error = std::strerror(started);
        errno = started;
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            error = std::strerror(errno);
            return -1;
        }
    }
    if (!WIFEXITED(status)) {
        error = "ended by " + signalName(WTERMSIG(status)) + " (" +
                signalDescription(WTERMSIG(status)) + ")";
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
    const int lock = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        const std::string why = std::strerror(errno);
        if (lock >= 0) {
            close(lock);
        }
        return "cannot lock '" + lockFile + "': " + why;
    }
    std::string problem;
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
    close(lock);
    return problem;
}

// Writes all of bytes to fd; false when the terminal is gone.
bool writeAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The program relayTerminals waits for, to which the signals that end a program are passed on,
// and the signal they are passed on as (0: each as itself).
volatile pid_t relayedChild = 0;
volatile sig_atomic_t passedOnAs = 0;

void passSignalOn(int signal) {
    if (relayedChild > 0) {
        kill(relayedChild, passedOnAs != 0 ? static_cast<int>(passedOnAs) : signal);
    }
}

// The pipes that stand in for this process's standard output (0) and error (1) where they are
// terminals; open says which are in use.
struct TerminalPipes {
    int ends[2][2] = {{-1, -1}, {-1, -1}};
    bool open[2] = {false, false};
};

// Forks and starts argv with its standard output and error into the pipes that stand in for
// them; the child's id, or -1 when there is none. With endAs a signal, the child is sent it
// when this process ends without passing a signal on (killed), so that it still winds up.
pid_t startRelayed(std::vector<char*>& argv, const TerminalPipes& pipes, int endAs) {
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "tarn-host: cannot start %s: %s\n", argv[0], std::strerror(errno));
        return -1;
    }
    if (child == 0) {
        for (int stream = 0; stream < 2; ++stream) {
            if (pipes.open[stream]) {
                dup2(pipes.ends[stream][1], STDOUT_FILENO + stream);
            }
        }
        if (endAs != 0 && (prctl(PR_SET_PDEATHSIG, endAs) != 0 || getppid() != parent)) {
            _exit(EXIT_USAGE); // the parent is gone already
        }
        execv(argv[0], argv.data());
        std::fprintf(stderr, "tarn-host: cannot start %s: %s\n", argv[0], std::strerror(errno));
        _exit(EXIT_USAGE);
    }
    for (int stream = 0; stream < 2; ++stream) {
        if (pipes.open[stream]) {
            close(pipes.ends[stream][1]);
        }
    }
    return child;
}

// Copies what comes through the pipes to the terminals, unchanged, until every pipe is closed
// (or its terminal is gone), then closes them.
void relayPipes(TerminalPipes& pipes) {
    char buffer[65536];
    while (pipes.open[0] || pipes.open[1]) {
        pollfd fds[2];
        int watched[2];
        nfds_t count = 0;
        for (int stream = 0; stream < 2; ++stream) {
            if (pipes.open[stream]) {
                fds[count] = {pipes.ends[stream][0], POLLIN, 0};
                watched[count++] = stream;
            }
        }
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            const int stream = watched[i];
            const ssize_t got = read(pipes.ends[stream][0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0 || !writeAll(STDOUT_FILENO + stream, buffer, static_cast<size_t>(got))) {
                close(pipes.ends[stream][0]);
                pipes.open[stream] = false;
            }
        }
    }
    for (int stream = 0; stream < 2; ++stream) {
        if (pipes.open[stream]) {
            close(pipes.ends[stream][0]);
        }
    }
}

// The program's end as this process's: its exit status, or the signal that ended it.
int endAsTheProgramDid(int status) {
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : EXIT_USAGE;
}

// Runs argv with those of its standard output and error that are terminals replaced by pipes,
// whose bytes go to the terminals unchanged, and waits for it: Wine would otherwise show a
// terminal as a Windows console and redraw the text with cursor movements of its own. An
// interrupt, hang-up or termination sent to this process is passed on to the program, as
// itself or, when endAs is a signal, as endAs. The program's exit status; a signal that ended
// it ends this process too.
int relayTerminals(std::vector<char*>& argv, int endAs = 0) {
    TerminalPipes pipes;
    for (int stream = 0; stream < 2; ++stream) {
        if (isatty(STDOUT_FILENO + stream) == 1 && pipe2(pipes.ends[stream], O_CLOEXEC) == 0) {
            pipes.open[stream] = true;
        }
    }
    const pid_t child = startRelayed(argv, pipes, endAs);
    if (child < 0) {
        return EXIT_USAGE;
    }
    relayedChild = child;
    passedOnAs = endAs;
    const int PASSED_ON[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
    struct sigaction passOn = {}, previous[4];
    passOn.sa_handler = passSignalOn;
    for (size_t i = 0; i < 4; ++i) {
        sigaction(PASSED_ON[i], &passOn, &previous[i]);
    }
    relayPipes(pipes);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    for (size_t i = 0; i < 4; ++i) {
        sigaction(PASSED_ON[i], &previous[i], nullptr);
    }
    relayedChild = 0;
    return endAsTheProgramDid(status);
}

int cannotRun(const std::string& module, const PeHeader& header, const std::string& why) {
    std::fprintf(stderr, "tarn-host: cannot run '%s', a Windows %s module: %s\n",
                 escapeText(module).c_str(), machineName(header).c_str(), why.c_str());
    return EXIT_USAGE;
}

// The module is sound but this machine cannot run it: no Wine, no Windows build of tarn-host for
// its machine, or no 32-bit programs. Exit status 2 like any other load error, unless
// TARN_HOST_CANNOT_RUN_STATUS names another (the SDK's CTest tests give 77, which CTest counts as
// skipped); the line then begins with "skipped:".
int machineCannotRun(const std::string& module, const PeHeader& header, const std::string& why) {
    const char* wanted = std::getenv("TARN_HOST_CANNOT_RUN_STATUS");
    char* end = nullptr;
    const long status = wanted != nullptr ? std::strtol(wanted, &end, 10) : 0;
    if (wanted == nullptr || end == wanted || *end != '\0' || status < 1 || status > 125) {
        return cannotRun(module, header, why);
    }
    std::fprintf(stderr, "skipped: tarn-host cannot run '%s', a Windows %s module: %s\n",
                 module.c_str(), machineName(header).c_str(), why.c_str());
    return static_cast<int>(status);
}

// Starts argv (Wine and the Windows program with its arguments): the exit status to end with.
// The Windows program colours its output as this program would (its own output is a pipe or a
// file to it); a terminal is relayed, anything else is handed over as it is. serve is always
// relayed: its end must reach it as Ctrl-C.
int handOver(const std::vector<std::string>& argv, bool serve, const std::string& module,
             const PeHeader& header) {
    std::vector<char*> pointers;
    for (const std::string& arg : argv) {
        pointers.push_back(const_cast<char*>(arg.c_str()));
    }
    pointers.push_back(nullptr);
    setenv(COLOUR_VARIABLE, useColour() ? "1" : "0", 1);
    // What it prints to be run again names this program, which the user can run here.
    setenv(PROGRAM_VARIABLE, commandProgram().c_str(), 1);
    if (serve) {
        return relayTerminals(pointers, SIGINT);
    }
    if (isatty(STDOUT_FILENO) == 1 || isatty(STDERR_FILENO) == 1) {
        return relayTerminals(pointers);
    }
    std::fflush(nullptr);
    execv(argv[0].c_str(), pointers.data());
    return cannotRun(module, header, "cannot start " + argv[0] + ": " + std::strerror(errno));
}

} // namespace

std::optional<int> runWindowsModuleUnderWine(const std::string& command, const std::string& module,
                                             const std::vector<std::string>& args) {
    if (module.empty() || !isRegularFile(module) ||
        moduleFileKindOf(module) != ModuleFileKind::Pe) {
        return std::nullopt;
    }
    std::string why;
    const std::optional<PeHeader> header = readPeHeaderOf(module, why);
    if (!header) {
        std::fprintf(stderr, "tarn-host: cannot load module '%s': not a loadable module (%s)\n",
                     escapeText(module).c_str(), why.c_str());
        return EXIT_USAGE;
    }
    if (header->machine == PeMachine::Other) {
        return cannotRun(module, *header,
                         "tarn-host runs modules for x86 and x64 only (it has no build for this "
                         "machine)");
    }
    const std::optional<WinePlan> plan =
        planWineLaunch(lookupFromEnvironment(), header->machine, isRegularFile, why);
    if (!plan) {
        return machineCannotRun(module, *header, why);
    }
    // serve is handed to serve's own Windows program, with the folder tarn-host.exe would give.
    const bool serve = command == "serve";
    std::vector<std::string> argv = {plan->wine, plan->hostExe, command};
    if (serve) {
        argv = {plan->wine, windowsServeProgram(*plan, header->machine, isRegularFile, why)};
        if (argv[1].empty()) {
            return machineCannotRun(module, *header, why);
        }
        setenv(HOST_FOLDER_VARIABLE, folderOf(plan->hostExe).c_str(), 1);
    }
    if (header->machine == PeMachine::X86) {
        const std::string problem = thirtyTwoBitProblem(plan->wine);
        if (!problem.empty()) {
            return machineCannotRun(module, *header, problem);
        }
    }
    // A DLL cut short is refused here, before Wine starts; after the machine and the build,
    // which name what is missing more usefully for a file that is only a header.
    const std::string fileError = moduleFileError(module);
    if (!fileError.empty()) {
        std::fprintf(stderr, "tarn-host: %s\n", fileError.c_str());
        return EXIT_USAGE;
    }
    setWineEnvironment(*plan);
    const std::string problem = preparePrefix(*plan);
    if (!problem.empty()) {
        return cannotRun(module, *header, problem);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return handOver(argv, serve, module, *header);
}

} // namespace tarn_host
