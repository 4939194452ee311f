#include "process/isolation.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "process/crash_handler.h"
#include "process/isolation_windows.h"

namespace tarn_host {

namespace {

HANDLE childRecords = INVALID_HANDLE_VALUE;
// The child's token, as its parent handed it over; NUL-terminated.
char childToken[TOKEN_LENGTH + 1] = "";
// The work's last word on a crash (sayWhenCrashing): its record's letter and text.
char crashWordLetter = 0;
const char* crashWordText = nullptr;

// The page shared with the parent where the work keeps what it is doing; null without one.
char* notePage = nullptr;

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
void reportCrash(const EXCEPTION_RECORD& exception) {
    const EXCEPTION_RECORD* record = &exception;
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
}

} // namespace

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
        notePage = static_cast<char*>(
            MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, CHILD_NOTE_SIZE));
        CloseHandle(mapping);
    }
    std::memcpy(childToken, token, TOKEN_LENGTH);
    childToken[TOKEN_LENGTH] = '\0';
    childRecords = handle;
    // No dialog box for a crash or a missing file: the parent hears of it instead.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // In place for the rest of the child's life.
    static CrashHandler* handler = new CrashHandler(reportCrash);
    (void)handler;
    const std::string self =
        std::string(childToken) + std::to_string(GetCurrentProcessId()) + ":" + WORK_FRAME;
    return std::make_unique<ReportToParent>([self, handle](const std::string& record) {
        std::fflush(stdout);
        std::fflush(stderr);
        const std::string frame = self + record + std::string(1, '\0');
        writeAll(handle, frame.data(), frame.size());
    });
}

char* childNotePage() {
    return notePage;
}

} // namespace tarn_host
