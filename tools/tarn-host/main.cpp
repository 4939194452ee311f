// tarn-host: a panel host for script modules, without the real host or the hardware.
//
// main only picks the subcommand; run and check are declared in subcommands.h and live in their
// parts (run/, check/), which share common/. On Linux, a subcommand given a Windows module is
// handed to the Windows build under Wine instead (launch/wine_launch.h; serve's to
// tarn-host-serve.exe), and serve is a program of its own, tarn-host-serve (serve/), which
// tarn-host starts in its place (launch/serve_launch.h), so that tarn-host itself links no HTTP
// code; the Windows build starts tarn-host-serve.exe so too. A build without Boost's headers,
// or the 32-bit Linux build (TARN_HOST_SERVE off), has no serve.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "check/checks.h"
#include "process/process_containment.h"
#include "process/process_setup.h"
#include "emulator/scenario.h"
#include "manual/manual.h"
#include "options/command_help.h"
#include "options/option_table.h"
#include "subcommands.h"
#ifndef _WIN32
#include "launch/wine_launch.h"
#endif
#ifdef TARN_HOST_SERVE
#include "launch/serve_launch.h"
#endif

#ifndef TARN_HOST_VERSION
#define TARN_HOST_VERSION "0"
#endif

namespace tarn_host {
// What the build was: its commit, build type and compiler (build_info.cpp, written by the
// build).
extern const char* const BUILD_INFO;
} // namespace tarn_host

namespace {

struct Subcommand {
    const char* name;
    const char* summary;
    int (*run)(const std::vector<std::string>& args);
    tarn_host::CommandHelp (*help)(); // its --help, made with its table of options
    bool windowsModules; // on Linux, a Windows module goes to the Windows build under Wine
    bool contained;      // nothing the module starts outlives the command (process_containment.h);
                         // serve's program contains itself
};

// On Windows each of check's children has a job object of its own already (a job of check's
// around them would nest jobs, which not every Windows, nor Wine, allows).
#ifdef _WIN32
constexpr bool CHECK_CONTAINED = false;
#else
constexpr bool CHECK_CONTAINED = true;
#endif

const Subcommand SUBCOMMANDS[] = {
    {"run", "load a script module and play a scenario (or the built-in demo) against it",
     tarn_host::runCommand, tarn_host::runHelp, true, true},
    {"check", "try the host contract on a script module, each check in a child process",
     tarn_host::checkCommand, tarn_host::checkHelp, true, CHECK_CONTAINED},
    {"new", "write a new script project that builds against the installed SDK",
     tarn_host::newCommand, tarn_host::newHelp, false, false},
    {"capture",
     "set a host's folder up to capture a script's traffic, show a capture, or make "
     "it a scenario",
     tarn_host::captureCommand, tarn_host::captureHelp, false, false},
    {"replay", "play a capture's host against a module and name the first crossing that differs",
     tarn_host::replayCommand, tarn_host::replayHelp, true, true},
    {"coverage", "report what a module's runs exercised of its panel, lists, device and host",
     tarn_host::coverageCommand, tarn_host::coverageHelp, false, false},
#ifdef TARN_HOST_SERVE
    {"serve", "run a script module live in the browser: the panel, the device and the traffic",
     tarn_host::launchServe, tarn_host::serveHelp, true, false},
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
    std::fprintf(out, "\nRun 'tarn-host COMMAND --help' for a command's options.\n\n"
                      "Exit status:\n"
                      "  0  all well\n"
                      "  1  a check failed: an expectation, a transcript comparison, the host\n"
                      "     contract, a check of the validator\n"
                      "  2  a usage, load, scenario or file error (one line says why)\n");
}

std::string versionText() {
    return std::string(TARN_HOST_VERSION) + " (" + tarn_host::BUILD_INFO + ")";
}

// What the man page and the completion are made of: the commands' helps (serve's too, whose
// table tarn-host links without serve's HTTP library), the checks, the scenario language.
tarn_host::ManualInput manualInput() {
    tarn_host::ManualInput input;
    input.version = versionText();
    for (const Subcommand& sub : SUBCOMMANDS) {
        input.commands.push_back({sub.name, sub.summary, sub.help()});
    }
    for (const tarn_host::CheckDefinition& check : tarn_host::allChecks()) {
        input.checks.push_back({check.name, check.summary});
    }
    auto term = [](const std::string& prefix, const tarn_host::StepSyntax& syntax) {
        std::string words = prefix + syntax.word;
        if (syntax.arguments[0] != '\0') {
            words += std::string(" ") + syntax.arguments;
        }
        return tarn_host::ManualTerm{words, syntax.summary};
    };
    for (const tarn_host::StepSyntax& step : tarn_host::scenarioSteps()) {
        input.steps.push_back(term("", step));
    }
    for (const tarn_host::StepSyntax& expectation : tarn_host::expectations()) {
        input.expectations.push_back(term("expect ", expectation));
    }
    return input;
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
        std::printf("tarn-host %s\n", versionText().c_str());
        return tarn_host::EXIT_OK;
    }
    // Hidden: what the build installs as the man page and the bash completion.
    if (args[0] == "--print-man" || args[0] == "--print-completion") {
        const tarn_host::ManualInput input = manualInput();
        const std::string text =
            args[0] == "--print-man" ? tarn_host::manPage(input) : tarn_host::bashCompletion(input);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? tarn_host::EXIT_OK : tarn_host::EXIT_USAGE;
    }
    for (const Subcommand& sub : SUBCOMMANDS) {
        if (args[0] == sub.name) {
            std::vector<std::string> rest(args.begin() + 1, args.end());
            for (const std::string& arg : rest) {
                if (arg == "--help" || arg == "-h") {
                    const tarn_host::CommandHelp help = sub.help();
                    std::fputs(tarn_host::helpText(tarn_host::helpFor(help, rest)).c_str(), stdout);
                    return tarn_host::EXIT_OK;
                }
            }
#ifndef _WIN32
            // The module as the command's own table reads it; a command line it cannot read is
            // left to the command, which says why.
            const std::optional<std::string> module =
                sub.windowsModules ? tarn_host::lastValueOf(sub.help().options, rest, "--module")
                                   : std::nullopt;
            if (module) {
                if (std::optional<int> status =
                        tarn_host::runWindowsModuleUnderWine(sub.name, *module, rest)) {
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
        std::fprintf(stderr, "tarn-host: this build of tarn-host has no serve (it is built where "
                             "Boost's headers are, but for the 32-bit Linux build)\n");
        return tarn_host::EXIT_USAGE;
    }
#endif
    std::fprintf(stderr, "tarn-host: unknown command '%s' (try 'tarn-host --help')\n",
                 args[0].c_str());
    return tarn_host::EXIT_USAGE;
}
