#include "common/terminal.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tarn_host {

bool useColour() {
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr &&
           (term == nullptr || std::string(term) != "dumb");
}

} // namespace tarn_host
