#include "process/isolation.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "common/windows_text.h"
#include "process/child_reading.h"
#include "process/command_line.h"
#include "process/crash_name.h"
#include "process/isolation_windows.h"
#include "process/process_containment.h"

namespace tarn_host {

namespace {

// How long the parent waits for a child at a time before it reads the pipes again.
constexpr DWORD POLL_MILLISECONDS = 10;

using Clock = std::chrono::steady_clock;
using Deadline = std::chrono::time_point<Clock, std::chrono::duration<double>>;

// A token for one child: 128 random bits as hex.
std::string drawToken() {
    std::random_device device;
    static const char HEX[] = "0123456789abcdef";
    std::string token;
    while (token.size() < TOKEN_LENGTH) {
        const unsigned int bits = device();
        for (int shift = 0; shift < 32 && token.size() < TOKEN_LENGTH; shift += 4) {
            token += HEX[(bits >> shift) & 15];
        }
    }
    return token;
}

// The job of the running child, which Ctrl-C or the closing of the console ends at once.
std::atomic<HANDLE> runningJob{nullptr};
// Held while a child is started and put in its job: an interruption in between waits for it, so
// that no child is left behind (suspended, in no job) when the program ends.
SRWLOCK startingChild = SRWLOCK_INIT;

// Ends the running child with everything it started; FALSE passes the event on to the handler
// of process/process_setup.h, which ends the program with 130 or 129 (never Wine's 0). The lock
// stays held, so that no further child starts before the program has ended.
BOOL WINAPI endRunningJob(DWORD) {
    AcquireSRWLockExclusive(&startingChild);
    HANDLE job = runningJob.load();
    if (job != nullptr) {
        TerminateJobObject(job, 1);
    }
    return FALSE;
}

// The handles of one child and of the pipes from it, closed however the run ends.
struct ChildHandles {
    HANDLE recordsRead = nullptr, recordsWrite = nullptr;
    HANDLE tokenRead = nullptr, tokenWrite = nullptr;
    // A page shared with the child, where its work keeps what it is doing (childNotePage),
    // read once the child has ended, however it ended.
    HANDLE markMapping = nullptr;
    char* markView = nullptr;
    HANDLE outputRead = nullptr, outputWrite = nullptr;
    HANDLE input = nullptr;
    HANDLE job = nullptr;
    PROCESS_INFORMATION process{};

    ~ChildHandles() {
        if (job != nullptr) {
            runningJob.store(nullptr);
            TerminateJobObject(job, 1);
        }
        if (markView != nullptr) {
            UnmapViewOfFile(markView);
        }
        for (HANDLE handle :
             {recordsRead, recordsWrite, tokenRead, tokenWrite, markMapping, outputRead,
              outputWrite, input, job, process.hProcess, process.hThread}) {
            if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
                CloseHandle(handle);
            }
        }
    }

    void closeChildEnds() {
        for (HANDLE* handle : {&recordsWrite, &tokenRead, &outputWrite, &input}) {
            CloseHandle(*handle);
            *handle = nullptr;
        }
    }
};

// The pipes (the token already in its own), the input (nothing) and the job: false, with why,
// when the system refuses one.
bool prepare(ChildHandles& handles, const std::string& token, std::string& error) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    DWORD written = 0;
    if (!CreatePipe(&handles.recordsRead, &handles.recordsWrite, &inherited, 0) ||
        !CreatePipe(&handles.tokenRead, &handles.tokenWrite, &inherited, 0) ||
        !CreatePipe(&handles.outputRead, &handles.outputWrite, &inherited, 0) ||
        !SetHandleInformation(handles.recordsRead, HANDLE_FLAG_INHERIT, 0) ||
        !SetHandleInformation(handles.tokenWrite, HANDLE_FLAG_INHERIT, 0) ||
        !SetHandleInformation(handles.outputRead, HANDLE_FLAG_INHERIT, 0) ||
        !WriteFile(handles.tokenWrite, token.data(), static_cast<DWORD>(token.size()), &written,
                   nullptr) ||
        written != token.size()) {
        error = "cannot make a pipe: " + systemMessage(GetLastError());
        return false;
    }
    CloseHandle(handles.tokenWrite);
    handles.tokenWrite = nullptr;
    // The mark's page; without it the call in progress goes unnamed, and the check runs all
    // the same.
    handles.markMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &inherited, PAGE_READWRITE, 0,
                                             static_cast<DWORD>(CHILD_NOTE_SIZE), nullptr);
    if (handles.markMapping != nullptr) {
        handles.markView = static_cast<char*>(MapViewOfFile(
            handles.markMapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, CHILD_NOTE_SIZE));
    }
    handles.input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherited, OPEN_EXISTING, 0, nullptr);
    handles.job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (handles.job == nullptr ||
        !SetInformationJobObject(handles.job, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
        error = "cannot make a job object for the child: " + systemMessage(GetLastError());
        return false;
    }
    static const bool ctrlHandled = SetConsoleCtrlHandler(endRunningJob, TRUE) != 0;
    (void)ctrlHandled;
    return true;
}

// The command line of the child: this program with the arguments of the work, and where to
// report, "RECORDS:TOKEN:MARK" (the handles of the record pipe, of the pipe that holds the
// token and of the page for what the work is doing).
std::wstring childCommandLine(const ChildHandles& handles,
                              const std::vector<std::string>& arguments) {
    std::vector<std::wstring> all;
    for (const std::string& argument : arguments) {
        all.push_back(wide(argument));
    }
    all.push_back(wide(REPORT_OPTION));
    all.push_back(std::to_wstring(reinterpret_cast<uintptr_t>(handles.recordsWrite)) + L":" +
                  std::to_wstring(reinterpret_cast<uintptr_t>(handles.tokenRead)) + L":" +
                  std::to_wstring(reinterpret_cast<uintptr_t>(handles.markMapping)));
    return commandLine(programPath(), all);
}

// This process's standard handles are kept from inheritance, where the system (or Wine) does
// not honour the list of handles a child inherits; once per process.
void keepStandardHandles() {
    static const bool kept = [] {
        for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
            HANDLE own = GetStdHandle(which);
            if (own != nullptr && own != INVALID_HANDLE_VALUE) {
                SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
            }
        }
        return true;
    }();
    (void)kept;
}

// Creates the child suspended. It inherits its own handles and nothing else of this process:
// not its standard output and error, which a module writing into every handle would otherwise
// reach.
BOOL createSuspended(ChildHandles& handles, std::wstring line) {
    keepStandardHandles();
    std::vector<HANDLE> inherited;
    for (HANDLE handle : {handles.recordsWrite, handles.tokenRead, handles.markMapping,
                          handles.outputWrite, handles.input}) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            inherited.push_back(handle);
        }
    }
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listBytes(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
    const bool listed =
        listSize != 0 && InitializeProcThreadAttributeList(list, 1, 0, &listSize) &&
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                  inherited.size() * sizeof(HANDLE), nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = listed ? sizeof startup : sizeof startup.StartupInfo;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles.input;
    startup.StartupInfo.hStdOutput = handles.outputWrite;
    startup.StartupInfo.hStdError = handles.outputWrite;
    startup.lpAttributeList = listed ? list : nullptr;
    // Without a console (DETACHED_PROCESS), so that the system starts no console host for the
    // child in its job (conhost.exe, under Wine too), which would be taken for a process the
    // module started; the child writes to pipes and reads nothing.
    const std::wstring program = programPath();
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | DETACHED_PROCESS |
                                            (listed ? EXTENDED_STARTUPINFO_PRESENT : 0),
                                        nullptr, nullptr, &startup.StartupInfo, &handles.process);
    const DWORD error = GetLastError();
    if (listed) {
        DeleteProcThreadAttributeList(list);
    }
    SetLastError(error);
    return started;
}

// Starts the child suspended, puts it in the job (so that nothing it starts escapes it) and
// lets it run.
bool start(ChildHandles& handles, const std::vector<std::string>& arguments, std::string& error) {
    const std::wstring line = childCommandLine(handles, arguments);
    AcquireSRWLockExclusive(&startingChild);
    if (!createSuspended(handles, line)) {
        ReleaseSRWLockExclusive(&startingChild);
        error = "cannot start a child process: " + systemMessage(GetLastError());
        return false;
    }
    if (!AssignProcessToJobObject(handles.job, handles.process.hProcess)) {
        TerminateProcess(handles.process.hProcess, 1);
        ReleaseSRWLockExclusive(&startingChild);
        error = "cannot put the child process in its job object: " + systemMessage(GetLastError());
        return false;
    }
    runningJob.store(handles.job);
    ReleaseSRWLockExclusive(&startingChild);
    ResumeThread(handles.process.hThread);
    return true;
}

// Reads what a pipe holds now, without waiting; open turns false when every writer is gone.
template <typename Take> void readAvailable(HANDLE pipe, bool& open, Take take) {
    char buffer[4096];
    while (open) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            open = false;
            return;
        }
        if (available == 0) {
            return;
        }
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) ||
            got == 0) {
            open = false;
            return;
        }
        take(buffer, got);
    }
}

void readReady(const ChildHandles& handles, ChildReading& reading) {
    readAvailable(handles.recordsRead, reading.recordsOpen,
                  [&reading](const char* data, DWORD n) { reading.takeRecords(data, n); });
    readAvailable(handles.outputRead, reading.outputOpen,
                  [&reading](const char* data, DWORD n) { reading.takeOutput(data, n); });
}

// The child's own frames: the token, "PID:KIND..." ended by a NUL; a frame cut short ends the
// list. Bytes outside them are counted as foreign.
void takeFrames(const std::string& token, DWORD child, const std::string& raw, ChildEnd& end,
                std::string& crash) {
    const std::string self = std::to_string(child) + ":";
    size_t at = 0;
    while (at < raw.size()) {
        const size_t start = raw.find(token, at);
        end.foreignBytes += (start == std::string::npos ? raw.size() : start) - at;
        if (start == std::string::npos) {
            break;
        }
        const size_t stop = raw.find('\0', start);
        if (stop == std::string::npos) {
            break;
        }
        const std::string frame = raw.substr(start + token.size(), stop - start - token.size());
        at = stop + 1;
        if (frame.compare(0, self.size(), self) != 0 || frame.size() <= self.size() + 1) {
            continue;
        }
        const std::string body = frame.substr(self.size() + 1);
        if (frame[self.size()] == WORK_FRAME) {
            end.records.push_back(body);
        } else if (frame[self.size()] == CRASH_FRAME) {
            crash = body;
        }
    }
}

// The exception the child ended by: from its own report when it made one, else from its exit
// code alone.
void takeException(DWORD code, const std::string& crash, ChildEnd& end) {
    const CrashName* known = knownException(code);
    end.signal = exceptionName(code);
    end.exceptionCode = exceptionCodeText(code);
    std::string detail;
    const size_t tab = crash.find('\t', 0);
    const size_t secondTab = tab == std::string::npos ? tab : crash.find('\t', tab + 1);
    if (secondTab != std::string::npos && crash.compare(0, 10, end.exceptionCode) == 0) {
        end.where = crash.substr(tab + 1, secondTab - tab - 1);
        detail = crash.substr(secondTab + 1);
    }
    end.signalDescription = end.exceptionCode;
    if (known != nullptr) {
        end.signalDescription += ", " + std::string(known->description);
    }
    if (!detail.empty()) {
        end.signalDescription += " " + detail;
    }
    end.signalDescription +=
        end.where.empty() ? ", where unknown (the process could not say)" : " in " + end.where;
}

// Reads the child's pipes until it ends, its time is up or the caller cancels; true when it
// ended by itself.
bool awaitChild(const ChildHandles& handles, ChildReading& reading, Deadline limit,
                const ChildOptions& options) {
    for (;;) {
        readReady(handles, reading);
        if (WaitForSingleObject(handles.process.hProcess, POLL_MILLISECONDS) == WAIT_OBJECT_0) {
            return true;
        }
        if (Clock::now() >= limit || (options.cancel != nullptr && options.cancel->load())) {
            return false;
        }
    }
}

// Ends whatever the child started, however it ended: named and ended one by one first, so that
// the caller can say what was left, then the job as a whole. Returns the child's exit code.
DWORD endChild(const ChildHandles& handles, ChildEnd& end) {
    runningJob.store(nullptr);
    const std::vector<EndedProcess> left =
        endJobProcesses(handles.job, handles.process.dwProcessId, &end.processesUnended);
    if (!left.empty()) {
        end.processesLeft = processesText(left);
    }
    TerminateJobObject(handles.job, 1);
    WaitForSingleObject(handles.process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(handles.process.hProcess, &code);
    return code;
}

// What is left in the pipes: every writer is gone with the job, or soon will be.
void drain(const ChildHandles& handles, ChildReading& reading) {
    const auto drainLimit = Clock::now() + std::chrono::seconds(2);
    while ((reading.recordsOpen || reading.outputOpen) && Clock::now() < drainLimit) {
        readReady(handles, reading);
        if (reading.recordsOpen || reading.outputOpen) {
            Sleep(1);
        }
    }
}

// How the child ended, from its frames, its exit code and its note page, into end.
void takeEnd(const ChildHandles& handles, const std::string& token, DWORD code,
             ChildReading& reading, ChildEnd& end) {
    std::string crash;
    takeFrames(token, handles.process.dwProcessId, reading.records, end, crash);
    if (handles.markView != nullptr) {
        handles.markView[CHILD_NOTE_SIZE - 1] = '\0';
        end.call = handles.markView;
    }
    end.foreignBytes += reading.recordsDropped;
    if (!end.timedOut && (!crash.empty() || isExceptionCode(code))) {
        takeException(code, crash, end);
    } else {
        end.exited = !end.timedOut;
        end.exitStatus = static_cast<int>(code);
    }
    reading.handOutputTo(end);
}

} // namespace

ChildEnd runInChild(const std::function<void(const ReportToParent& report)>& /*work: the
                    program started afresh does it*/
                    ,
                    const std::vector<std::string>& arguments, double timeout,
                    const ChildOptions& options) {
    ChildEnd end;
    ChildHandles handles;
    std::fflush(stdout);
    std::fflush(stderr);
    const auto start = Clock::now();
    const std::string token = drawToken();
    if (!prepare(handles, token, end.startError) ||
        !::tarn_host::start(handles, arguments, end.startError)) {
        return end;
    }
    handles.closeChildEnds();
    ChildReading reading;
    reading.outputKept = options.outputKept;
    const auto limit = start + std::chrono::duration<double>(timeout);
    end.timedOut = !awaitChild(handles, reading, limit, options);
    const DWORD code = endChild(handles, end);
    drain(handles, reading);
    end.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    takeEnd(handles, token, code, reading, end);
    return end;
}

} // namespace tarn_host
