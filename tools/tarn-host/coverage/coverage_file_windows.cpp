#include <windows.h>

#include "common/windows_text.h"
#include "coverage/coverage_file.h"

namespace tarn_host {

// A handle opened with FILE_APPEND_DATA and without FILE_WRITE_DATA writes at the end of the
// file each time, as one step: writes of other processes land before or after this one.
bool appendLine(const std::string& path, const std::string& line, std::string& why) {
    HANDLE file = CreateFileW(wide(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = systemMessage(GetLastError());
        return false;
    }
    DWORD written = 0;
    const BOOL wrote =
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    const DWORD writeError = GetLastError();
    CloseHandle(file);
    if (!wrote) {
        why = systemMessage(writeError);
        return false;
    }
    if (written != line.size()) {
        why = "only " + std::to_string(written) + " of " + std::to_string(line.size()) +
              " bytes could be written (the disk is full?)";
        return false;
    }
    return true;
}

} // namespace tarn_host
