#include "common/terminal.h"

#include <unistd.h>

#include <cstdlib>

namespace tarn_host {

bool useColour(OutputStream stream) {
    const int fd = stream == OutputStream::Error ? STDERR_FILENO : STDOUT_FILENO;
    return colourWanted(isatty(fd) == 1, std::getenv("NO_COLOR"), std::getenv("TERM"));
}

} // namespace tarn_host
