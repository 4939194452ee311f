/*
 * Implements the rules of terminal.h as plain functions of the values passed in, with no access to
 * a terminal or to the environment.
 */
#include "common/terminal.h"

#include <cctype>
#include <initializer_list>
#include <string>

namespace tarn_host {

bool colourWanted(bool terminal, const char* noColour, const char* term) {
    return terminal && (noColour == nullptr || noColour[0] == '\0') &&
           (term == nullptr || std::string(term) != "dumb");
}

std::optional<bool> localeNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
    // Only the first variable that is set and not empty decides: LC_ALL "C" with LANG
    // "en_GB.UTF-8" gives false. The match ignores case, so "UTF8" counts.
    for (const char* value : {lcAll, lcCtype, lang}) {
        if (value != nullptr && value[0] != '\0') {
            std::string locale(value);
            for (char& c : locale) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            return locale.find("utf-8") != std::string::npos ||
                   locale.find("utf8") != std::string::npos;
        }
    }
    return std::nullopt;
}

} // namespace tarn_host
