#include "common/files.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tarn_host {

std::string folderOf(const std::string& path) {
#ifdef _WIN32
    // Either slash separates, and a drive's root ("C:\\") keeps its separator.
    const size_t slash = path.find_last_of("/\\");
    const size_t root = path.size() >= 2 && path[1] == ':' ? 2 : 0;
#else
    const size_t slash = path.find_last_of('/');
    const size_t root = 0;
#endif
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == root) {
        return path.substr(0, root + 1);
    }
    return path.substr(0, slash);
}

std::string programFolder() {
    const std::string path = programFile();
    return path.empty() ? "." : folderOf(path);
}

std::string commandProgram() {
    const char* handedOver = std::getenv(PROGRAM_VARIABLE);
    return handedOver != nullptr && *handedOver != '\0' ? std::string(handedOver) : programFile();
}

bool isRegularFile(const std::string& path) {
    std::error_code code;
    return std::filesystem::is_regular_file(path, code);
}

std::string absolutePath(const std::string& path) {
    std::error_code code;
    std::filesystem::path resolved = std::filesystem::canonical(path, code);
#ifdef _WIN32
    // With '/' alone: a script joins its file names to the path with '/', and Windows takes
    // either slash, so a path the program made shows in one form ("Z:/work/build/k.tarn_ui"
    // rather than "Z:\\work\\build/k.tarn_ui").
    return code ? path : resolved.generic_string();
#else
    return code ? path : resolved.string();
#endif
}

std::string sameFileProblem(const std::string& option, const std::string& path,
                            const std::vector<std::pair<std::string, std::string>>& others,
                            bool dashAllowed) {
    if (path == "-" && !dashAllowed) {
        return option + " takes a file name, not '-'";
    }
    for (const auto& [otherOption, other] : others) {
        std::error_code error;
        if (!other.empty() && path != "-" &&
            (other == path || std::filesystem::equivalent(path, other, error))) {
            return option + " and " + otherOption + " name the same file";
        }
    }
    return "";
}

} // namespace tarn_host
