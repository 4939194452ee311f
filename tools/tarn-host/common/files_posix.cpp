/*
 * The POSIX side of files.h: the program's path is read from the /proc/self/exe link, write
 * permission is asked of access(), and temporary files come from std::tmpfile.
 */
#include "common/files.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace tarn_host {

std::string programFile() {
    char buffer[PATH_MAX];
    // readlink writes no ending zero byte, so the byte count n bounds the string; a failure (-1)
    // or an empty result gives "".
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return "";
    }
    return std::string(buffer, static_cast<size_t>(n));
}

bool canWrite(const std::string& path, std::string& why) {
    if (access(path.c_str(), F_OK) == 0) {
        if (access(path.c_str(), W_OK) != 0) {
            why = std::strerror(errno);
            return false;
        }
        return true;
    }
    // A path that does not exist is judged by its folder: for "out/run.txt" the folder "out" must
    // be writable, and for "run.txt" it is ".".
    const std::string folder = folderOf(path);
    if (access(folder.c_str(), W_OK) != 0) {
        why = "folder '" + folder + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

std::FILE* temporaryFile() {
    return std::tmpfile();
}

} // namespace tarn_host
