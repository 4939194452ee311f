#include "common/terminal.h"

#include <string>

namespace tarn_host {

bool colourWanted(bool terminal, const char* noColour, const char* term) {
    return terminal && (noColour == nullptr || noColour[0] == '\0') &&
           (term == nullptr || std::string(term) != "dumb");
}

} // namespace tarn_host
