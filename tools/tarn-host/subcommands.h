// The subcommands of tarn-host. Each lives in its own file and takes the arguments after its
// name; the result is the program's exit status: 0 all well, 1 a check failed (an expectation,
// a transcript comparison, the host contract), 2 a usage, load or scenario error.
#ifndef TARN_HOST_SUBCOMMANDS_H
#define TARN_HOST_SUBCOMMANDS_H

#include <string>
#include <vector>

namespace tarn_host {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// tarn-host run: plays a scenario (or the built-in demo) against a module.
int runCommand(const std::vector<std::string>& args);
extern const char* const RUN_USAGE;

} // namespace tarn_host

#endif
