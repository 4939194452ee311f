// Windows processes, as tarn-host starts and contains them (the Windows build only): a job that
// ends every process in it when its last handle closes, and a process started with exactly the
// handles it should inherit. Shared by the containment of a command, run's watcher, the children
// of check and serve, and the start of serve's program.
//
// The job's handle belongs to the caller, who closes it (which ends what is left in it). The
// handles given to startInheriting stay the caller's; the process's handles in `process` are
// the caller's to close, as CreateProcessW's are.
#ifndef TARN_HOST_PROCESS_WINDOWS_PROCESSES_H
#define TARN_HOST_PROCESS_WINDOWS_PROCESSES_H

#include <windows.h>

#include <string>
#include <vector>

namespace tarn_host {

// A new job whose processes end when its last handle closes, with moreLimits among its limits;
// null, with the system's error as the last error, when the system gives none.
HANDLE jobEndingWithItsHandle(DWORD moreLimits = 0);

// Start-up information that hands a child this process's standard handles, which are made
// inheritable for it; the distinct ones, for startInheriting's list, in handles.
STARTUPINFOW withOwnStandardHandles(std::vector<HANDLE>& handles);

// CreateProcessW of program with the command line `line` and the creation flags, its standard
// handles from startup, inheriting only the handles listed (by PROC_THREAD_ATTRIBUTE_HANDLE_LIST;
// every inheritable handle where the system cannot list them). As CreateProcessW: non-zero when
// the process started, else zero with the error as the last error.
BOOL startInheriting(const std::wstring& program, std::wstring& line, DWORD flags,
                     const STARTUPINFOW& startup, const std::vector<HANDLE>& inherited,
                     PROCESS_INFORMATION& process);

} // namespace tarn_host

#endif
