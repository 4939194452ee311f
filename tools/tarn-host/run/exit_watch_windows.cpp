#include "run/exit_watch.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "process/command_line.h"
#include "process/crash_name.h"
#include "process/process_containment.h"
#include "process/windows_processes.h"
#include "common/windows_text.h"
#include "run/run_position.h"
#include "subcommands.h"

namespace tarn_host {

namespace {

// What the run's process tells its watching parent, in memory they share.
struct Shared {
    RunPosition position;
    volatile LONG watched = 0;  // the run reached the point where the module may end it
    volatile LONG finished = 0; // the run ended by itself
    volatile LONG status = 0;   // with this status
};

// The environment variable that hands the run's process the shared memory's handle; a process
// started without it is the watching parent.
const wchar_t* const WATCH_VARIABLE = RUN_WATCH_VARIABLE;

Shared* shared = nullptr;
bool inParent = false;

// The exit code of a process ended by Ctrl-C or a closed console.
constexpr DWORD ENDED_BY_CTRL_C = 0xC000013A;

std::string where() {
    return shared->position.place();
}

void say(const std::string& line) {
    std::fprintf(stderr, "tarn-host %s: %s\n", watchedCommand(), line.c_str());
    std::fflush(stderr);
}

// The parent's verdict on the end of the run's process.
int judge(DWORD code) {
    if (!shared->watched) {
        // Ended before any module was loaded (help, a usage error): its own status.
        return static_cast<int>(code);
    }
    if (code == ENDED_BY_CTRL_C) {
        return static_cast<int>(code);
    }
    if (isExceptionCode(code)) {
        const CrashName* known = knownException(code);
        say("the script crashed (" + exceptionName(code) +
            (known != nullptr ? std::string(", ") + known->description : std::string()) + ")" +
            where());
        // The program ends with the exception's code, as the crash would have ended it.
        return static_cast<int>(code);
    }
    if (!shared->finished) {
        say("the script ended the process (exit status " + std::to_string(code) + ")" + where());
        return EXIT_FAILED;
    }
    if (static_cast<LONG>(code) != shared->status) {
        say("the run's process ended with exit status " + std::to_string(code) +
            " after the run had ended with " + std::to_string(shared->status) +
            ", at the very end of the program (the module's static destructors)");
        return code != 0 ? static_cast<int>(code) : EXIT_FAILED;
    }
    return static_cast<int>(code);
}

// In the run's process: takes the shared memory its parent handed over; false when this
// process was not started as a watched run.
bool joinParent() {
    wchar_t value[32];
    const DWORD length = GetEnvironmentVariableW(WATCH_VARIABLE, value, 32);
    if (length == 0 || length >= 32) {
        return false;
    }
    // Not handed on to what the module starts.
    SetEnvironmentVariableW(WATCH_VARIABLE, nullptr);
    wchar_t* stop = nullptr;
    const unsigned long long handle = std::wcstoull(value, &stop, 10);
    if (*stop != L'\0') {
        return false;
    }
    void* view = MapViewOfFile(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle)),
                               FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(Shared));
    if (view == nullptr) {
        return false;
    }
    // What was inherited for the watch is not handed on to what the module starts.
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle)));
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE own = GetStdHandle(which);
        if (own != nullptr && own != INVALID_HANDLE_VALUE) {
            SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
        }
    }
    shared = static_cast<Shared*>(view);
    placeRunPosition(&shared->position);
    return true;
}

void unwatched(const std::string& why) {
    say("warning: the run is not watched (" + why +
        "); a script that ends the process ends the run unnamed");
}

// Waits for the run's process to end; with a hang limit, ends it once its position has not
// moved for that long, and says so. False when the run's end was named here.
bool waitForRun(HANDLE process) {
    const unsigned hangLimit = hangLimitSeconds();
    if (hangLimit == 0) {
        WaitForSingleObject(process, INFINITE);
        return true;
    }
    constexpr DWORD TICK_MS = 50;
    uint32_t seen = shared->position.progress();
    DWORD still = 0; // milliseconds without progress
    while (WaitForSingleObject(process, TICK_MS) == WAIT_TIMEOUT) {
        const uint32_t now = shared->position.progress();
        still = now == seen ? still + TICK_MS : 0;
        seen = now;
        if (still >= hangLimit * 1000) {
            TerminateProcess(process, EXIT_FAILED);
            WaitForSingleObject(process, INFINITE);
            say("the script did not return for " + std::to_string(hangLimit) +
                " seconds (it hangs)" + where() + "; ended");
            return false;
        }
    }
    return true;
}

// The memory shared with the run's process, placed; its mapping's handle, inheritable; null
// when the system gives none.
HANDLE shareMemory() {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &inherited, PAGE_READWRITE, 0,
                                        sizeof(Shared), nullptr);
    void* view = mapping == nullptr
                     ? nullptr
                     : MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(Shared));
    if (view == nullptr) {
        return nullptr;
    }
    shared = new (view) Shared();
    return mapping;
}

// A job of its own for the run's process, so that what its module starts can be listed, named
// and ended once it has ended; null when the system gives none (the run goes on without).
HANDLE runJob() {
    return jobEndingWithItsHandle();
}

// Starts this program again suspended, with the same command line and standard handles, and
// the shared memory's handle in the environment; false, with error, when it cannot.
bool startSuspended(HANDLE mapping, PROCESS_INFORMATION& process, DWORD& error) {
    std::vector<HANDLE> standard;
    STARTUPINFOW startup = withOwnStandardHandles(standard);
    const std::wstring handle = std::to_wstring(reinterpret_cast<uintptr_t>(mapping));
    SetEnvironmentVariableW(WATCH_VARIABLE, handle.c_str());
    const std::wstring program = programPath();
    std::wstring line = GetCommandLineW();
    std::fflush(stdout);
    std::fflush(stderr);
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
    error = GetLastError();
    SetEnvironmentVariableW(WATCH_VARIABLE, nullptr);
    return started != 0;
}

// Starts this program again, with the same command line, standard handles and the shared
// memory, and waits for it; the exit status of the program.
std::optional<int> startRunProcess() {
    HANDLE mapping = shareMemory();
    if (mapping == nullptr) {
        unwatched("no shared memory: " + systemMessage(GetLastError()));
        return std::nullopt;
    }
    HANDLE job = runJob();
    PROCESS_INFORMATION process{};
    DWORD error = 0;
    if (!startSuspended(mapping, process, error)) {
        shared = nullptr;
        unwatched("cannot start the run's process: " + systemMessage(error));
        return std::nullopt;
    }
    if (job != nullptr && !AssignProcessToJobObject(job, process.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    ResumeThread(process.hThread);
    inParent = true;
    CloseHandle(process.hThread);
    // Ctrl-C or a closed console ends this process as it ends any tarn-host.exe (130, 129:
    // process_setup.h), and with it the run's process, which is in the jobs this one holds
    // (under Wine the signal reaches this process alone).
    if (!waitForRun(process.hProcess)) {
        CloseHandle(process.hProcess);
        if (job != nullptr) {
            endProcessesLeft(job, process.dwProcessId);
            TerminateJobObject(job, 1);
            CloseHandle(job);
        }
        return EXIT_FAILED;
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process.hProcess, &code)) {
        say("cannot learn how the run's process ended: " + systemMessage(GetLastError()));
        return EXIT_FAILED;
    }
    CloseHandle(process.hProcess);
    const int status = judge(code);
    if (job != nullptr) {
        endProcessesLeft(job, process.dwProcessId);
        TerminateJobObject(job, 1);
        CloseHandle(job);
    }
    return status;
}

} // namespace

std::optional<int> watchFromStart() {
    if (joinParent()) {
        return std::nullopt;
    }
    return startRunProcess();
}

std::optional<int> watchRun() {
    if (shared != nullptr) {
        shared->watched = 1;
        // Each line reaches the pipe or file as it is written (the C runtime here has no line
        // buffering: _IOLBF buffers whole), so that the traffic up to an end is kept.
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
    return std::nullopt;
}

bool runWatched() {
    return shared != nullptr && !inParent;
}

void endRunNow(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (shared != nullptr && !inParent) {
        shared->status = status;
        shared->finished = 1;
    }
    // Not ExitProcess: it would run the module's code again (its DLL's detach).
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    ExitProcess(static_cast<UINT>(status)); // not reached
}

int finishRun(int status) {
    std::fflush(stdout);
    if (shared == nullptr) {
        return status;
    }
    shared->status = status;
    shared->finished = 1;
    runPosition().playing("the end of the program, where the module's static destructors run");
    return status;
}

} // namespace tarn_host
