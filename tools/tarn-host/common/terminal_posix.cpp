/*
 * Applies terminal.cpp's rules to this process: isatty on stdout or stderr, together with NO_COLOR
 * and TERM, decides colour; the locale variables decide UTF-8, which is false when none is set.
 */
#include "common/terminal.h"

#include <unistd.h>

#include <cstdlib>

namespace tarn_host {

bool useColour(OutputStream stream) {
    const int fd = stream == OutputStream::Error ? STDERR_FILENO : STDOUT_FILENO;
    return colourWanted(isatty(fd) == 1, std::getenv("NO_COLOR"), std::getenv("TERM"));
}

bool localeIsUtf8() {
    return localeNamesUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"))
        .value_or(false);
}

} // namespace tarn_host
