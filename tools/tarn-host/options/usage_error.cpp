/*
 * Prints a two-line usage complaint to standard error, with control characters in the message
 * escaped, and returns EXIT_USAGE for the caller to exit with.
 */
#include "options/usage_error.h"

#include <cstdio>

#include "common/exit_status.h"
#include "common/text_util.h"

namespace tarn_host {

int usageError(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "tarn-host %s: %s\n(try 'tarn-host %s --help')\n", command.c_str(),
                 escapeText(message, Escape::Controls).c_str(), command.c_str());
    return EXIT_USAGE;
}

} // namespace tarn_host
