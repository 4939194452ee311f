#include "process/process_containment.h"

#include <windows.h>

#include <cstdio>

#include "process/windows_processes.h"

namespace tarn_host {

namespace {

// The job of runContained, which this process and everything it starts are in; null outside.
HANDLE containingJob = nullptr;

// The name of a process's program, "cmd.exe"; "a process" when the system does not say.
std::string programName(HANDLE process) {
    wchar_t path[MAX_PATH];
    DWORD length = MAX_PATH;
    if (!QueryFullProcessImageNameW(process, 0, path, &length)) {
        return "a process";
    }
    const wchar_t* name = path;
    for (DWORD at = 0; at < length; ++at) {
        name = path[at] == L'\\' || path[at] == L'/' ? path + at + 1 : name;
    }
    char utf8[MAX_PATH * 3];
    const int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, nullptr, nullptr);
    return n > 0 ? std::string(utf8) : std::string("a process");
}

} // namespace

bool adoptOrphans() {
    return false;
}

std::vector<EndedProcess> endJobProcesses(void* job, unsigned long except, bool* unended) {
    if (unended != nullptr) {
        *unended = false;
    }
    std::vector<EndedProcess> ended;
    // Round after round, as a process may start another while the list is read; bounded.
    for (int round = 0; round < 16; ++round) {
        constexpr DWORD MOST = 1024;
        struct {
            JOBOBJECT_BASIC_PROCESS_ID_LIST list;
            ULONG_PTR more[MOST];
        } ids{};
        if (!QueryInformationJobObject(static_cast<HANDLE>(job), JobObjectBasicProcessIdList, &ids,
                                       sizeof ids, nullptr) &&
            GetLastError() != ERROR_MORE_DATA) {
            return ended;
        }
        bool found = false;
        for (DWORD at = 0; at < ids.list.NumberOfProcessIdsInList; ++at) {
            const DWORD pid = static_cast<DWORD>(ids.list.ProcessIdList[at]);
            if (pid == except || pid == GetCurrentProcessId()) {
                continue;
            }
            HANDLE process = OpenProcess(
                PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
            if (process == nullptr) {
                continue;
            }
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
                found = true;
                ended.push_back({static_cast<int>(pid), programName(process)});
                TerminateProcess(process, 1);
                WaitForSingleObject(process, 1000);
            }
            CloseHandle(process);
        }
        if (!found) {
            return ended;
        }
    }
    if (unended != nullptr) {
        *unended = true;
    }
    return ended;
}

void endProcessesLeft(void* job, unsigned long except) {
    const std::vector<EndedProcess> left = endJobProcesses(job, except);
    if (!left.empty()) {
        std::fprintf(stderr, "tarn-host: the script left %s running; ended\n",
                     processesText(left).c_str());
        std::fflush(stderr);
    }
}

std::vector<EndedProcess> endDescendants(int except, bool* unended) {
    if (containingJob == nullptr) {
        if (unended != nullptr) {
            *unended = false;
        }
        return {};
    }
    return endJobProcesses(containingJob, static_cast<unsigned long>(except), unended);
}

int runContained(const std::function<int()>& command) {
    // A watched run's process (run/exit_watch.h) is in its watcher's job already, and the
    // watcher names and ends what it leaves once it has ended, however it ended; a job of its
    // own would end those processes silently with it.
    const bool watchedRun = GetEnvironmentVariableW(RUN_WATCH_VARIABLE, nullptr, 0) != 0;
    // A job that ends every process in it when its last handle closes, which is when this
    // process ends, however it ends (Wine honours this too); the processes the module starts
    // are in it with it. Where the job cannot be had (a job of the caller's that forbids it),
    // the command runs as is.
    HANDLE job = watchedRun ? nullptr : jobEndingWithItsHandle();
    if (job != nullptr) {
        if (AssignProcessToJobObject(job, GetCurrentProcess())) {
            containingJob = job;
        } else {
            CloseHandle(job);
        }
    }
    const int status = command();
    // What is left is named and ended here, rather than only by the job's closing at the end,
    // so that the run says so.
    if (containingJob != nullptr) {
        endProcessesLeft(containingJob, 0);
    }
    return status;
}

} // namespace tarn_host
