#include <cctype>

#include "run/demo_scenario.h"

namespace tarn_host {

bool isKovalinModule(const std::string& path) {
#ifdef _WIN32
    const size_t slash = path.find_last_of("/\\");
#else
    const size_t slash = path.find_last_of('/');
#endif
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name == "kovalin.so" || name == "kovalin.dll";
}

} // namespace tarn_host
