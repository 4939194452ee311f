// The look at a module file on Windows: its size and its times of writing and creation, by
// GetFileAttributesExW, which opens no handle to the file (a handle would stand in the way of a
// linker that writes the file without sharing it). A file renamed over the module has its own
// creation time, a file written in place a new time of writing.
#include "serve/module_watch.h"

#include <windows.h>

#include "common/windows_text.h"

namespace tarn_host {

namespace {

long long fileTime(const FILETIME& time) {
    return static_cast<long long>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
                                  time.dwLowDateTime);
}

} // namespace

ModuleWatch::Look ModuleWatch::look(const std::string& path) {
    Look seen;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) {
        return seen;
    }
    seen.exists = true;
    seen.size = static_cast<long long>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                                       data.nFileSizeLow);
    seen.modified = fileTime(data.ftLastWriteTime);
    seen.changed = fileTime(data.ftCreationTime);
    return seen;
}

} // namespace tarn_host
