/*
 * The Windows side of files.h: the program's path comes from GetModuleFileNameA, write permission
 * from _access, and the temporary file from Win32 calls. temporaryFile turns a Win32 handle into a
 * C runtime descriptor and then a stream, and each failing step releases what the steps before it
 * made.
 */
#include "common/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

namespace tarn_host {

std::string programFile() {
    char buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    // A result equal to the buffer's size means the path was cut short, so it counts as not found.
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

std::FILE* temporaryFile() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH];
    // GetTempPathW returns the size it needs when the buffer is too small, so a length above
    // MAX_PATH is a failure too.
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // A new empty file of a name of its own, then opened to be deleted with its last handle.
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"trn", 0, name) == 0) {
        // These Win32 calls report through GetLastError, not errno, so errno is set here.
        errno = EACCES;
        return nullptr;
    }
    HANDLE file = CreateFileW(
        name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        errno = EACCES;
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "w+b");
    if (stream == nullptr) {
        // Closing the descriptor also closes the handle it took over, and that deletes the file.
        _close(descriptor);
    }
    return stream;
}

} // namespace tarn_host
