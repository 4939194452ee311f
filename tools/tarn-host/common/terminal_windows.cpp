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

// The locale's variables decide where they are set (Wine passes them on from Linux); else a
// console decides by its output code page.
bool localeIsUtf8() {
    std::optional<bool> named =
        localeNamesUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    if (named) {
        return *named;
    }
    return _isatty(_fileno(stdout)) != 0 && GetConsoleOutputCP() == CP_UTF8;
}

} // namespace tarn_host
