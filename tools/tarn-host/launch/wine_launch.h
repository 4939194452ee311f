// On Linux, a Windows module is run by tarn-host's Windows build under Wine: "tarn-host run",
// "check" or "serve" given a PE file (told by its header, not its name) hands the whole command,
// with the same arguments and paths, to tarn-host.exe of the DLL's machine, started by Wine
// (wine64 for x64, wine for x86) in a Wine prefix of tarn-host's own; its output, input and exit
// status are the command's own, and the lines it prints to be run again name this tarn-host
// (PROGRAM_VARIABLE, common/files.h).
//
// Where things are looked for (docs/windows.md says the same):
//  - the Windows build for machine ARCH (x86 or x64): $TARN_HOST_EXE_X86 / $TARN_HOST_EXE_X64
//    when set; otherwise, from the folder of the running tarn-host, ../build-win-ARCH/tarn-host.exe
//    (the source tree: build/tarn-host beside scripts/build-windows' folders), then
//    INSTALLED/windows-ARCH/tarn-host.exe (an installed SDK: bin/tarn-host and
//    libexec/tarn-host/windows-ARCH/tarn-host.exe);
//  - Wine: wine64 (x64) or wine (x86) in the folders of $PATH, then in /usr/lib/wine (Debian);
//  - the prefix: $XDG_CACHE_HOME/tarn-host/wine-ARCH, or ~/.cache/tarn-host/wine-ARCH, made on
//    first use (a line on standard error says so while it happens).
// The lookups are plain functions of a WineLookup, so they are tested without touching the
// machine; wine_launch_posix.cpp fills one from the environment and starts the programs.
#ifndef TARN_HOST_LAUNCH_WINE_LAUNCH_H
#define TARN_HOST_LAUNCH_WINE_LAUNCH_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "binary/pe_file.h"

namespace tarn_host {

// Where a launch looks, as the environment and the build set it.
struct WineLookup {
    std::string programFolder;            // the folder of the running tarn-host
    std::string installedBuilds;          // from programFolder to the installed Windows builds
    std::string hostExeX86;               // $TARN_HOST_EXE_X86 (empty: look)
    std::string hostExeX64;               // $TARN_HOST_EXE_X64 (empty: look)
    std::string path;                     // $PATH
    std::vector<std::string> wineFolders; // looked in after $PATH
    std::string cacheHome;                // $XDG_CACHE_HOME
    std::string home;                     // $HOME
};

// What a launch runs: Wine, the Windows build of tarn-host, the prefix; and Wine's settings.
struct WinePlan {
    std::string wine;
    std::string hostExe;
    std::string prefix;
    const char* wineArch = ""; // WINEARCH of a new prefix: "win64" or "win32"
};

// The name of Wine's program for a machine's modules: "wine64" (x64) or "wine" (x86).
const char* wineProgramName(PeMachine machine);

// The Windows builds of tarn-host for machine, in the order they are looked for (one path when
// the environment names it).
std::vector<std::string> windowsHostCandidates(const WineLookup& lookup, PeMachine machine);

// Wine's program for machine in each folder of $PATH, then in the wine folders.
std::vector<std::string> wineCandidates(const WineLookup& lookup, PeMachine machine);

// tarn-host's prefix for machine: CACHE/tarn-host/wine-ARCH, CACHE being $XDG_CACHE_HOME when
// it is an absolute path, else $HOME/.cache; empty when there is neither.
std::string winePrefixFor(const WineLookup& lookup, PeMachine machine);

// Finds the Windows build, Wine and the prefix for a module of machine (x86 or x64), taking the
// first candidate for which isFile is true. When one is missing: null, and why set to the cause
// that the launch's one line gives, with what to install or build.
std::optional<WinePlan> planWineLaunch(const WineLookup& lookup, PeMachine machine,
                                       const std::function<bool(const std::string&)>& isFile,
                                       std::string& why);

// serve's Windows program beside the Windows build of the plan (tarn-host-serve.exe beside
// tarn-host.exe, as scripts/build-windows and the SDK put them); empty, with why set as
// planWineLaunch sets it, when isFile says it is not there.
std::string windowsServeProgram(const WinePlan& plan, PeMachine machine,
                                const std::function<bool(const std::string&)>& isFile,
                                std::string& why);

// When module, the module that args name (read by the command's table of options), is a PE
// file: hands "tarn-host COMMAND ARGS" to the Windows build under Wine and, once that has
// started, does not return; otherwise prints one line saying why it cannot and returns the exit
// status 2. Null when the module is no PE file (or empty): the command then runs in this
// program.
//
// serve is handed to tarn-host-serve.exe itself, with ARGS and the Windows build's folder as
// tarn-host.exe would give it (launch/serve_launch.h), and this process stays its parent: Wine
// ends a program on SIGTERM or SIGHUP without a word to it, so every signal that ends tarn-host
// reaches serve as SIGINT, which Wine hands it as Ctrl-C (the scripts deleted, exit status 0);
// the status returned is serve's.
std::optional<int> runWindowsModuleUnderWine(const std::string& command, const std::string& module,
                                             const std::vector<std::string>& args);

} // namespace tarn_host

#endif
