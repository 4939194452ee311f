#include "check/isolation.h"

#include "check/child_reading.h"
#include "check/delivery_mark.h"
#include "process/process_containment.h"
#include "common/windows_text.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace tarn_host {

namespace {

// How long the parent waits for a child at a time before it reads the pipes again.
constexpr DWORD POLL_MILLISECONDS = 10;
// The stack a crashed thread keeps for reporting its crash, a stack overflow included.
constexpr ULONG CRASH_STACK = 64 * 1024;

using Clock = std::chrono::steady_clock;

// Frames in the records pipe, written by the child: the child's token, then "PID:R" and a
// record of the work, or "PID:X" and the report of a crash, "CODE\tWHERE\tDETAIL" (CODE eight
// hex digits); each ended by a NUL. The token is drawn by the parent for each child and handed
// to it through a pipe of its own, which the child reads and closes before any module is
// loaded: bytes without it are not the child's.
constexpr char WORK_FRAME = 'R';
constexpr char CRASH_FRAME = 'X';
constexpr size_t TOKEN_LENGTH = 32;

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

struct ExceptionName {
    DWORD code;
    const char* name;
    const char* description;
};

// The exceptions a crashing module most likely raises, with the names Windows gives them.
const ExceptionName EXCEPTIONS[] = {
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION", "access violation"},
    {0xC00000FD, "EXCEPTION_STACK_OVERFLOW", "stack overflow"},
    {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION", "illegal instruction"},
    {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION", "privileged instruction"},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO", "integer divide by zero"},
    {0xC0000095, "EXCEPTION_INT_OVERFLOW", "integer overflow"},
    {0x80000003, "EXCEPTION_BREAKPOINT", "breakpoint"},
    {0x80000004, "EXCEPTION_SINGLE_STEP", "single step"},
    {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT", "misaligned data"},
    {0x80000001, "EXCEPTION_GUARD_PAGE", "guard page touched"},
    {0xC0000006, "EXCEPTION_IN_PAGE_ERROR", "page could not be read in"},
    {0xC0000008, "EXCEPTION_INVALID_HANDLE", "invalid handle"},
    {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED", "array bounds exceeded"},
    {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND", "floating-point denormal operand"},
    {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO", "floating-point divide by zero"},
    {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT", "floating-point inexact result"},
    {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION", "floating-point invalid operation"},
    {0xC0000091, "EXCEPTION_FLT_OVERFLOW", "floating-point overflow"},
    {0xC0000092, "EXCEPTION_FLT_STACK_CHECK", "floating-point stack check"},
    {0xC0000093, "EXCEPTION_FLT_UNDERFLOW", "floating-point underflow"},
    {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION", "continued after a fatal exception"},
    {0xC0000026, "EXCEPTION_INVALID_DISPOSITION", "invalid exception disposition"},
    {0xC0000374, "STATUS_HEAP_CORRUPTION", "heap corruption"},
    {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN", "fail-fast exit (a stack buffer overrun?)"},
    {0xC0000417, "STATUS_INVALID_CRUNTIME_PARAMETER", "invalid C runtime parameter"},
    {0xE06D7363, "CPP_EXCEPTION", "a C++ exception (MSVC) that nothing caught"},
};

const ExceptionName* exceptionNamed(DWORD code) {
    for (const ExceptionName& known : EXCEPTIONS) {
        if (known.code == code) {
            return &known;
        }
    }
    return nullptr;
}

// An exit code that is an exception's: a known one, or any status of the error class.
bool isExceptionCode(DWORD code) {
    return exceptionNamed(code) != nullptr || (code & 0xF0000000) == 0xC0000000;
}

std::string hexText(unsigned long long value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, value);
    return text;
}

// One argument of a command line, quoted so that the C runtime's parser gives it back as it
// is: backslashes count only before a quote.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

std::wstring programPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// ---- the child's side -----------------------------------------------------------------------

HANDLE childRecords = INVALID_HANDLE_VALUE;
// The child's token, as its parent handed it over; NUL-terminated.
char childToken[TOKEN_LENGTH + 1] = "";
// The work's last word on a crash (sayWhenCrashing): its record's letter and text.
char crashWordLetter = 0;
const char* crashWordText = nullptr;

bool writeAll(HANDLE handle, const char* data, size_t size) {
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, data, static_cast<DWORD>(std::min<size_t>(size, 1 << 20)), &written,
                       nullptr) ||
            written == 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Appends text to a fixed buffer; what does not fit is cut.
struct FixedText {
    char text[1024];
    size_t length = 0;

    void add(const char* more) {
        while (*more != '\0' && length + 1 < sizeof text) {
            text[length++] = *more++;
        }
        text[length] = '\0';
    }
    void addDecimal(unsigned long value) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0 && length + 1 < sizeof text) {
            text[length++] = digits[--n];
        }
        text[length] = '\0';
    }
    void addHex(unsigned long long value, int digits) {
        char hex[20];
        int n = 0;
        do {
            hex[n++] = "0123456789ABCDEF"[value & 15];
            value >>= 4;
        } while ((value != 0 || n < digits) && n < 16);
        add("0x");
        while (n > 0 && length + 1 < sizeof text) {
            text[length++] = hex[--n];
        }
        text[length] = '\0';
    }
};

// Where an address lies: "module.dll+0x1a2b" when a loaded module holds it, else the address.
void addWhere(FixedText& out, const void* address) {
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH];
    DWORD length = 0;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(address), &module) &&
        (length = GetModuleFileNameW(module, path, MAX_PATH)) != 0 && length < MAX_PATH) {
        const wchar_t* name = path;
        for (const wchar_t* c = path; *c != L'\0'; ++c) {
            name = *c == L'\\' || *c == L'/' ? c + 1 : name;
        }
        char utf8[MAX_PATH * 3];
        int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, nullptr, nullptr);
        if (n > 0) {
            out.add(utf8);
            out.add("+");
            out.addHex(static_cast<const char*>(address) - reinterpret_cast<const char*>(module),
                       1);
            return;
        }
    }
    out.add("address ");
    out.addHex(reinterpret_cast<uintptr_t>(address), 2 * sizeof(void*));
}

// The last word of a crashing child: its exception, where it happened and, for an access
// violation, what was done to which address; then the child ends with the exception's code.
// Nothing here allocates (the heap may be what broke).
LONG WINAPI reportCrash(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    if (crashWordText != nullptr && crashWordText[0] != '\0') {
        FixedText word;
        word.add(childToken);
        word.addDecimal(GetCurrentProcessId());
        const char prefix[] = {':', WORK_FRAME, crashWordLetter, '\0'};
        word.add(prefix);
        word.add(crashWordText);
        writeAll(childRecords, word.text, word.length + 1);
    }
    FixedText frame;
    frame.add(childToken);
    frame.addDecimal(GetCurrentProcessId());
    frame.add(":X");
    frame.addHex(record->ExceptionCode, 8);
    frame.add("\t");
    addWhere(frame, record->ExceptionAddress);
    frame.add("\t");
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
        const ULONG_PTR access = record->ExceptionInformation[0];
        frame.add(access == 0   ? "reading address "
                  : access == 1 ? "writing address "
                                : "executing address ");
        frame.addHex(record->ExceptionInformation[1], 1);
    }
    // The NUL that ends the frame is written too.
    writeAll(childRecords, frame.text, frame.length + 1);
    TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Keeps CRASH_STACK of this thread's stack for the report of a stack overflow. Windows raises
// the overflow once the stack reaches the guaranteed part, which SetThreadStackGuarantee sizes.
// Wine commits a thread's whole stack at once, with a single guard page at its far end, and so
// raises it only a page from the end, whatever the guarantee, where the report cannot run: a
// guard page at the guaranteed part's near end makes Wine raise it there too. (Where the stack
// grows page by page, as on Windows, that page is not committed yet and nothing changes.)
void keepStackForCrashReport() {
    ULONG guarantee = CRASH_STACK;
    SetThreadStackGuarantee(&guarantee);
    MEMORY_BASIC_INFORMATION stack;
    if (VirtualQuery(&stack, &stack, sizeof stack) == 0) {
        return;
    }
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    // The stack's lowest page is its final guard; the guaranteed part lies right above it.
    char* nearEnd = static_cast<char*>(stack.AllocationBase) + CRASH_STACK;
    MEMORY_BASIC_INFORMATION page;
    DWORD before = 0;
    if (VirtualQuery(nearEnd, &page, sizeof page) != 0 && page.State == MEM_COMMIT &&
        (page.Protect & PAGE_GUARD) == 0 && nearEnd < reinterpret_cast<char*>(&stack)) {
        VirtualProtect(nearEnd, system.dwPageSize, page.Protect | PAGE_GUARD, &before);
    }
}

// ---- the parent's side ----------------------------------------------------------------------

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
    // A page shared with the child, where it keeps the call into the module in progress (the
    // delivery mark), read once the child has ended, however it ended.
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
                                             static_cast<DWORD>(MARK_SIZE), nullptr);
    if (handles.markMapping != nullptr) {
        handles.markView = static_cast<char*>(
            MapViewOfFile(handles.markMapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, MARK_SIZE));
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

// Starts the child suspended, puts it in the job (so that nothing it starts escapes it) and
// lets it run.
bool start(ChildHandles& handles, const std::vector<std::string>& arguments, std::string& error) {
    const std::wstring program = programPath();
    std::wstring line = quoted(program);
    for (const std::string& argument : arguments) {
        line += L" " + quoted(wide(argument));
    }
    line += L" " + quoted(wide(REPORT_OPTION)) + L" " +
            std::to_wstring(reinterpret_cast<uintptr_t>(handles.recordsWrite)) + L":" +
            std::to_wstring(reinterpret_cast<uintptr_t>(handles.tokenRead)) + L":" +
            std::to_wstring(reinterpret_cast<uintptr_t>(handles.markMapping));
    // The child inherits its own handles and nothing else of this process: not its standard
    // output and error, which a module writing into every handle would otherwise reach. This
    // process's standard handles are kept from inheritance too, where the system (or Wine)
    // does not honour the list.
    static const bool stdKept = [] {
        for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
            HANDLE own = GetStdHandle(which);
            if (own != nullptr && own != INVALID_HANDLE_VALUE) {
                SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
            }
        }
        return true;
    }();
    (void)stdKept;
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
    AcquireSRWLockExclusive(&startingChild);
    // Without a console (DETACHED_PROCESS), so that the system starts no console host for the
    // child in its job (conhost.exe, under Wine too), which would be taken for a process the
    // module started; the child writes to pipes and reads nothing.
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | DETACHED_PROCESS |
                                            (listed ? EXTENDED_STARTUPINFO_PRESENT : 0),
                                        nullptr, nullptr, &startup.StartupInfo, &handles.process);
    if (listed) {
        DeleteProcThreadAttributeList(list);
    }
    if (!started) {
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
    const ExceptionName* known = exceptionNamed(code);
    end.signal = known != nullptr ? known->name : "exception " + hexText(code, 8);
    end.exceptionCode = hexText(code, 8);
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

} // namespace

ChildEnd runInChild(const std::function<void(const ReportToParent& report)>& /*work: the
                    program started afresh does it*/
                    ,
                    const std::vector<std::string>& arguments, double timeout) {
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
    const auto limit = start + std::chrono::duration<double>(timeout);
    for (;;) {
        readReady(handles, reading);
        if (WaitForSingleObject(handles.process.hProcess, POLL_MILLISECONDS) == WAIT_OBJECT_0) {
            break;
        }
        if (Clock::now() >= limit) {
            end.timedOut = true;
            break;
        }
    }
    // Whatever the child started ends with it, however it ended: named and ended one by one
    // first, so that the check can say what was left, then the job as a whole.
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
    // What is left in the pipes: every writer is gone with the job, or soon will be.
    const auto drainLimit = Clock::now() + std::chrono::seconds(2);
    while ((reading.recordsOpen || reading.outputOpen) && Clock::now() < drainLimit) {
        readReady(handles, reading);
        if (reading.recordsOpen || reading.outputOpen) {
            Sleep(1);
        }
    }
    end.seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::string crash;
    takeFrames(token, handles.process.dwProcessId, reading.records, end, crash);
    if (handles.markView != nullptr) {
        handles.markView[MARK_SIZE - 1] = '\0';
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
    return end;
}

void sayWhenCrashing(char letter, const char* text) {
    crashWordLetter = letter;
    crashWordText = text;
}

std::unique_ptr<ReportToParent> reportToParent(const std::string& value, std::string& why) {
    // "RECORDS:TOKEN:MARK": the handles of the record pipe, of the pipe that holds the token and
    // of the page for the mark of the call in progress (0 when the parent has none).
    char* stop = nullptr;
    const unsigned long long records = std::strtoull(value.c_str(), &stop, 10);
    const bool separated = !value.empty() && *stop == ':';
    const unsigned long long tokenPipe = separated ? std::strtoull(stop + 1, &stop, 10) : 0;
    const bool marked = separated && *stop == ':';
    const unsigned long long markPage = marked ? std::strtoull(stop + 1, &stop, 10) : 0;
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(records));
    HANDLE tokenHandle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(tokenPipe));
    DWORD got = 0;
    char token[TOKEN_LENGTH];
    if (!separated || *stop != '\0' || GetFileType(handle) != FILE_TYPE_PIPE ||
        GetFileType(tokenHandle) != FILE_TYPE_PIPE ||
        !ReadFile(tokenHandle, token, TOKEN_LENGTH, &got, nullptr) || got != TOKEN_LENGTH) {
        why = "'" + value + "' names no pipe to a parent (" + std::string(REPORT_OPTION) +
              " is for the children tarn-host starts itself)";
        return nullptr;
    }
    // Read once, before any module is loaded, and the pipe closed: the token is in this
    // process's memory alone.
    CloseHandle(tokenHandle);
    if (markPage != 0) {
        HANDLE mapping = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(markPage));
        if (void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, MARK_SIZE)) {
            placeDeliveryMark(static_cast<char*>(view));
        }
        CloseHandle(mapping);
    }
    std::memcpy(childToken, token, TOKEN_LENGTH);
    childToken[TOKEN_LENGTH] = '\0';
    childRecords = handle;
    // No dialog box for a crash or a missing file: the parent hears of it instead.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    keepStackForCrashReport();
    SetUnhandledExceptionFilter(reportCrash);
    const std::string self =
        std::string(childToken) + std::to_string(GetCurrentProcessId()) + ":" + WORK_FRAME;
    return std::make_unique<ReportToParent>([self, handle](const std::string& record) {
        std::fflush(stdout);
        std::fflush(stderr);
        const std::string frame = self + record + std::string(1, '\0');
        writeAll(handle, frame.data(), frame.size());
    });
}

std::optional<SignalName> faultSignal(const std::string& word) {
    // No sanitizer runtime runs here; the words are named as on POSIX all the same.
    const SignalName faults[] = {{"SIGSEGV", "Segmentation fault"},
                                 {"SIGBUS", "Bus error"},
                                 {"SIGFPE", "Floating point exception"},
                                 {"SIGILL", "Illegal instruction"},
                                 {"SIGABRT", "Aborted"}};
    for (const SignalName& fault : faults) {
        if (fault.name == "SIG" + word) {
            return fault;
        }
    }
    return std::nullopt;
}

} // namespace tarn_host
