#include "common/terminal.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tarn_host {

bool useColour(OutputStream stream) {
    const char* decided = std::getenv(COLOUR_VARIABLE);
    if (decided != nullptr && (std::string(decided) == "1" || std::string(decided) == "0")) {
        return std::string(decided) == "1";
    }
    const bool error = stream == OutputStream::Error;
    if (!colourWanted(_isatty(_fileno(error ? stderr : stdout)) != 0, std::getenv("NO_COLOR"),
                      std::getenv("TERM"))) {
        return false;
    }
    // A console shows the colour sequences only once asked to.
    HANDLE console = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode(console, &mode) != 0 &&
           SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

} // namespace tarn_host
