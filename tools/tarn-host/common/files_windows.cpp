#include "common/files.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

namespace tarn_host {

std::string programFile() {
    char buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (n == 0 || n >= sizeof buffer) {
        return "";
    }
    return std::string(buffer, n);
}

bool canWrite(const std::string& path, std::string& why) {
    if (_access(path.c_str(), 0) == 0) {
        if (_access(path.c_str(), 2) != 0) {
            why = std::strerror(errno);
            return false;
        }
        return true;
    }
    const std::string folder = folderOf(path);
    if (_access(folder.c_str(), 2) != 0) {
        why = "folder '" + folder + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace tarn_host
