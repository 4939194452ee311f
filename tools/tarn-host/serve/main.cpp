// tarn-host-serve: "tarn-host serve" as a program of its own, which tarn-host starts in its place
// with the arguments after "serve" (launch/serve_launch.h). It is the one part of tarn-host that
// links cpp-httplib, so that run and check start where that library is missing.
#include <cstdio>
#include <string>
#include <vector>

#include "options/command_help.h"
#include "process/process_containment.h"
#include "process/process_setup.h"
#include "subcommands.h"

int main(int argc, char** argv) {
    tarn_host::setUpProcess();
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(tarn_host::helpText(tarn_host::serveHelp()).c_str(), stdout);
            return tarn_host::EXIT_OK;
        }
    }
    // The module runs in this program: nothing it starts outlives it.
    return tarn_host::runContained([&args] { return tarn_host::serveCommand(args); });
}
