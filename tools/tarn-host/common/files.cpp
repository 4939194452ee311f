#include "common/files.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace tarn_host {

bool readFile(const std::string& path, std::string& contents) {
    if (path == "-") {
        contents.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream out;
    out << in.rdbuf();
    contents = out.str();
    return !in.bad();
}

bool writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    out.close();
    return !out.fail();
}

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

std::string absolutePath(const std::string& path) {
    std::error_code code;
    std::filesystem::path resolved = std::filesystem::canonical(path, code);
    return code ? path : resolved.string();
}

} // namespace tarn_host
