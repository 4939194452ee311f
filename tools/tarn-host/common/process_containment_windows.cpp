#include "common/process_containment.h"

#include <windows.h>

namespace tarn_host {

bool adoptOrphans() {
    return false;
}

std::vector<EndedProcess> endDescendants(int /*except*/, bool* unended) {
    if (unended != nullptr) {
        *unended = false;
    }
    return {};
}

int runContained(const std::function<int()>& command) {
    // A job that ends every process in it when its last handle closes, which is when this
    // process ends, however it ends; the processes the module starts are in it with it. Where
    // the job cannot be had (a job of the caller's that forbids it), the command runs as is.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits) ||
            !AssignProcessToJobObject(job, GetCurrentProcess())) {
            CloseHandle(job);
        }
    }
    return command();
}

} // namespace tarn_host
