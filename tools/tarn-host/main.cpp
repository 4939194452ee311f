// tarn-host: a panel host for script modules, without the real host or the hardware.
//
// main only picks the subcommand; run and check are declared in subcommands.h and live in their
// parts (run/, check/), which share common/. On Linux, a subcommand given a Windows module is
// handed to the Windows build under Wine instead (common/wine_launch.h), and serve is a program
// of its own, tarn-host-serve (serve/), which tarn-host starts in its place
// (common/serve_launch.h), so that tarn-host itself does not need serve's HTTP library. A build
// without cpp-httplib (TARN_HOST_SERVE off: the 32-bit and the Windows builds) has no serve.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/process_setup.h"
#include "common/process_containment.h"
#include "subcommands.h"
#ifndef _WIN32
#include "common/wine_launch.h"
#endif
#ifdef TARN_HOST_SERVE
#include "common/serve_launch.h"
#endif

#ifndef TARN_HOST_VERSION
#define TARN_HOST_VERSION "0"
#endif

namespace {

struct Subcommand {
    const char* name;
    const char* summary;
    int (*run)(const std::vector<std::string>& args);
    std::string (*usage)(); // null: the command answers --help itself (another program)
    bool windowsModules;    // on Linux, a Windows module goes to the Windows build under Wine
    bool contained; // nothing the module starts outlives the command (process_containment.h);
                    // serve's program contains itself
};

const Subcommand SUBCOMMANDS[] = {
    {"run", "load a script module and play a scenario (or the built-in demo) against it",
     tarn_host::runCommand, tarn_host::runUsage, true, true},
    {"check", "try the host contract on a script module, each check in a child process",
     tarn_host::checkCommand, tarn_host::checkUsage, true, true},
#ifdef TARN_HOST_SERVE
    {"serve", "run a script module live in the browser: the panel, the device and the traffic",
     tarn_host::launchServe, nullptr, false, false},
#endif
};

void printHelp(FILE* out) {
    std::fprintf(out, "usage: tarn-host COMMAND [OPTIONS]\n"
                      "       tarn-host --help | --version\n\n"
                      "A panel host emulator: it loads a script module, simulates panel \"1\" "
                      "and GPI device 675,\nand shows every call that crosses between host and "
                      "script.\n\ncommands:\n");
    for (const Subcommand& sub : SUBCOMMANDS) {
        std::fprintf(out, "  %-8s %s\n", sub.name, sub.summary);
    }
#ifndef TARN_HOST_SERVE
    std::fprintf(out, "  (serve, the live panel in a browser, is not part of this build)\n");
#endif
    std::fprintf(out, "\nRun 'tarn-host COMMAND --help' for a command's options.\n"
                      "Exit status: 0 all well, 1 a check failed, 2 a usage, load or scenario "
                      "error.\n");
}

} // namespace

int main(int argc, char** argv) {
    tarn_host::setUpProcess();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        printHelp(stderr);
        return tarn_host::EXIT_USAGE;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printHelp(stdout);
        return tarn_host::EXIT_OK;
    }
    if (args[0] == "--version") {
        std::printf("tarn-host %s\n", TARN_HOST_VERSION);
        return tarn_host::EXIT_OK;
    }
    for (const Subcommand& sub : SUBCOMMANDS) {
        if (args[0] == sub.name) {
            std::vector<std::string> rest(args.begin() + 1, args.end());
            for (const std::string& arg : rest) {
                if (sub.usage != nullptr && (arg == "--help" || arg == "-h")) {
                    std::fputs(sub.usage().c_str(), stdout);
                    return tarn_host::EXIT_OK;
                }
            }
#ifndef _WIN32
            if (sub.windowsModules) {
                if (std::optional<int> status =
                        tarn_host::runWindowsModuleUnderWine(sub.name, rest)) {
                    return *status;
                }
            }
#endif
            if (sub.contained) {
                return tarn_host::runContained([&sub, &rest] { return sub.run(rest); });
            }
            return sub.run(rest);
        }
    }
#ifndef TARN_HOST_SERVE
    if (args[0] == "serve") {
        std::fprintf(stderr, "tarn-host: this build of tarn-host has no serve (it is built only "
                             "where cpp-httplib is: 64-bit Linux)\n");
        return tarn_host::EXIT_USAGE;
    }
#endif
    std::fprintf(stderr, "tarn-host: unknown command '%s' (try 'tarn-host --help')\n",
                 args[0].c_str());
    return tarn_host::EXIT_USAGE;
}
