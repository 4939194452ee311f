// tarn-host-serve: "tarn-host serve" as a program of its own, which tarn-host starts in its place
// with the arguments after "serve" (launch/serve_launch.h). It is the one part of tarn-host that
// links the HTTP stack. On Windows it is also the program of serve's children
// (serve_children.h), started again with their own command line.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "options/command_help.h"
#include "process/process_containment.h"
#include "process/process_setup.h"
#include "serve/serve_children.h"
#include "subcommands.h"

int main(int argc, char** argv) {
    tarn_host::setUpProcess();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (const std::optional<int> status = tarn_host::runServeChild(args)) {
        return *status;
    }
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(tarn_host::helpText(tarn_host::serveHelp()).c_str(), stdout);
            return tarn_host::EXIT_OK;
        }
    }
    // The module runs in this program: nothing it starts outlives it.
    return tarn_host::runContained([&args] { return tarn_host::serveCommand(args); });
}
