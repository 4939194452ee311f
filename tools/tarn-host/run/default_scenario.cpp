/*
 * Tells a kovalin module by its file name alone, and names a built-in scenario by its installed
 * file or, lacking one, as built in.
 */
#include <cctype>

#include "common/files.h"
#include "run/demo_scenario.h"

namespace tarn_host {

bool isKovalinModule(const std::string& path) {
#ifdef _WIN32
    const size_t slash = path.find_last_of("/\\");
#else
    const size_t slash = path.find_last_of('/');
#endif
    // With no separator the whole path is the name; "lib/Kovalin.DLL" gives "kovalin.dll" once
    // lowered.
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name == "kovalin.so" || name == "kovalin.dll";
}

std::string builtInScenarioName(const std::string& name) {
    const std::string installed = programFolder() + "/../share/tarn-host/" + name;
    if (isRegularFile(installed)) {
        return absolutePath(installed);
    }
    return name + ", built in";
}

} // namespace tarn_host
