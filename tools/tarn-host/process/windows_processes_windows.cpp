/*
 * Sets up contained starts on Windows: a job that ends its processes when its last handle closes,
 * start-up information that passes on this process's standard handles, and CreateProcessW limited
 * to a listed set of inheritable handles. withOwnStandardHandles fills the vector that
 * startInheriting takes as its list.
 */
#include "process/windows_processes.h"

#include <algorithm>

namespace tarn_host {

HANDLE jobEndingWithItsHandle(DWORD moreLimits) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | moreLimits;
    if (job != nullptr &&
        !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        // CloseHandle may overwrite the last error, so SetInformationJobObject's error is kept and
        // restored. When CreateJobObjectW returns null, its own last error stays.
        const DWORD error = GetLastError();
        CloseHandle(job);
        SetLastError(error);
        job = nullptr;
    }
    return job;
}

STARTUPINFOW withOwnStandardHandles(std::vector<HANDLE>& handles) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    handles.clear();
    // Stdout and stderr may share one handle, so each enters the list once. Null and invalid
    // handles are left out of the list but still stand in startup.
    for (HANDLE own : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        if (own != nullptr && own != INVALID_HANDLE_VALUE &&
            std::find(handles.begin(), handles.end(), own) == handles.end()) {
            SetHandleInformation(own, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
            handles.push_back(own);
        }
    }
    return startup;
}

BOOL startInheriting(const std::wstring& program, std::wstring& line, DWORD flags,
                     const STARTUPINFOW& startup, const std::vector<HANDLE>& inherited,
                     PROCESS_INFORMATION& process) {
    SIZE_T listSize = 0;
    // This call only reports, in listSize, the size the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listBytes(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
    // When no list can be built, or inherited is empty, the process starts without one and
    // inherits every inheritable handle, since bInheritHandles is TRUE.
    const bool listed =
        listSize != 0 && !inherited.empty() &&
        InitializeProcThreadAttributeList(list, 1, 0, &listSize) &&
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                  const_cast<HANDLE*>(inherited.data()),
                                  inherited.size() * sizeof(HANDLE), nullptr, nullptr);
    STARTUPINFOEXW extended{};
    extended.StartupInfo = startup;
    extended.StartupInfo.cb = listed ? sizeof extended : sizeof extended.StartupInfo;
    extended.lpAttributeList = listed ? list : nullptr;
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        flags | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0),
                                        nullptr, nullptr, &extended.StartupInfo, &process);
    // Saved before DeleteProcThreadAttributeList so the caller sees CreateProcessW's error.
    const DWORD error = GetLastError();
    if (listed) {
        DeleteProcThreadAttributeList(list);
    }
    SetLastError(error);
    return started;
}

} // namespace tarn_host
