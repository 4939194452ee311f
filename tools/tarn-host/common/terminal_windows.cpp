#include "common/terminal.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tarn_host {

bool useColour() {
    const char* decided = std::getenv(COLOUR_VARIABLE);
    if (decided != nullptr && (std::string(decided) == "1" || std::string(decided) == "0")) {
        return std::string(decided) == "1";
    }
    const char* term = std::getenv("TERM");
    if (_isatty(_fileno(stdout)) == 0 || std::getenv("NO_COLOR") != nullptr ||
        (term != nullptr && std::string(term) == "dumb")) {
        return false;
    }
    // A console shows the colour sequences only once asked to.
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode(console, &mode) != 0 &&
           SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

} // namespace tarn_host
