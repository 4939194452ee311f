// The one way every command of tarn-host says that its command line is wrong: a line naming the
// command and what is wrong, a line pointing to its --help, and exit status 2.
#ifndef TARN_HOST_OPTIONS_USAGE_ERROR_H
#define TARN_HOST_OPTIONS_USAGE_ERROR_H

#include <string>

namespace tarn_host {

// Writes "tarn-host COMMAND: MESSAGE" and "(try 'tarn-host COMMAND --help')" to standard error,
// the message escaped, and returns EXIT_USAGE. command is the command's words ("run", or
// "capture wrap" for a sub-command).
int usageError(const std::string& command, const std::string& message);

} // namespace tarn_host

#endif
