// tarn-host check: the contract validator. Runs the battery of checks.h on a module, each check
// in a child process of its own with a time limit, and reports one line per check.
#ifndef TARN_HOST_CHECK_COMMAND_H
#define TARN_HOST_CHECK_COMMAND_H

#include <string>
#include <vector>

namespace tarn_host {

// Takes the arguments after "check"; the result is the exit status: 0 every check passed,
// 1 one or more did not, 2 a usage error.
int checkCommand(const std::vector<std::string>& args);
extern const char* const CHECK_USAGE;

} // namespace tarn_host

#endif
