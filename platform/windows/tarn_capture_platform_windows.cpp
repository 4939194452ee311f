// Windows side of the capture module's platform layer (tarn_capture_platform.h), on kernel32
// alone: like the rest of the platform layer it declares the functions it calls and includes no
// Windows header, so that the capture DLL imports KERNEL32.dll and nothing else. Paths are
// UTF-8 inside the capture and UTF-16 at the system's calls.
#include "tarn_capture_platform.h"

#include <stddef.h>
#include <stdint.h>

#include "tarn_platform.h"

#define TARN_WINAPI __stdcall

extern "C" {
struct TarnFileTime {
    unsigned long low;
    unsigned long high;
};
struct TarnFindData {
    unsigned long attributes;
    TarnFileTime created;
    TarnFileTime accessed;
    TarnFileTime written;
    unsigned long sizeHigh;
    unsigned long sizeLow;
    unsigned long reserved0;
    unsigned long reserved1;
    wchar_t name[260];
    wchar_t shortName[14];
};
__declspec(dllimport) int TARN_WINAPI
    GetModuleHandleExW(unsigned long flags, const wchar_t* name, void** module);
__declspec(dllimport) unsigned long TARN_WINAPI
    GetModuleFileNameW(void* module, wchar_t* out, unsigned long size);
__declspec(dllimport) void* TARN_WINAPI
    LoadLibraryExW(const wchar_t* path, void* file, unsigned long flags);
__declspec(dllimport) void* TARN_WINAPI GetProcAddress(void* module, const char* name);
__declspec(dllimport) unsigned long TARN_WINAPI GetLastError(void);
__declspec(dllimport) void* TARN_WINAPI
    CreateFileW(const wchar_t* path, unsigned long access, unsigned long share, void* security,
                unsigned long disposition, unsigned long flags, void* templateFile);
__declspec(dllimport) int TARN_WINAPI
    ReadFile(void* file, void* buffer, unsigned long size, unsigned long* read, void* overlapped);
__declspec(dllimport) int TARN_WINAPI CloseHandle(void* handle);
__declspec(dllimport) int TARN_WINAPI
    SetFilePointerEx(void* file, long long distance, long long* position, unsigned long method);
__declspec(dllimport) int TARN_WINAPI SetEndOfFile(void* file);
__declspec(dllimport) void* TARN_WINAPI
    CreateFileMappingW(void* file, void* security, unsigned long protect, unsigned long sizeHigh,
                       unsigned long sizeLow, const wchar_t* name);
__declspec(dllimport) void* TARN_WINAPI
    MapViewOfFile(void* mapping, unsigned long access, unsigned long offsetHigh,
                  unsigned long offsetLow, size_t size);
__declspec(dllimport) int TARN_WINAPI UnmapViewOfFile(const void* base);
__declspec(dllimport) int TARN_WINAPI DeleteFileW(const wchar_t* path);
__declspec(dllimport) int TARN_WINAPI
    MoveFileExW(const wchar_t* from, const wchar_t* to, unsigned long flags);
__declspec(dllimport) int TARN_WINAPI WriteFile(void* file, const void* buffer, unsigned long size,
                                                unsigned long* written, void* overlapped);
__declspec(dllimport) int TARN_WINAPI CreateDirectoryW(const wchar_t* path, void* security);
__declspec(dllimport) void* TARN_WINAPI FindFirstFileW(const wchar_t* pattern, TarnFindData* data);
__declspec(dllimport) int TARN_WINAPI FindNextFileW(void* find, TarnFindData* data);
__declspec(dllimport) int TARN_WINAPI FindClose(void* find);
__declspec(dllimport) unsigned long TARN_WINAPI
    GetEnvironmentVariableW(const wchar_t* name, wchar_t* out, unsigned long size);
__declspec(dllimport) unsigned long TARN_WINAPI GetTempPathW(unsigned long size, wchar_t* out);
__declspec(dllimport) int TARN_WINAPI
    MultiByteToWideChar(unsigned int page, unsigned long flags, const char* text, int length,
                        wchar_t* out, int size);
__declspec(dllimport) int TARN_WINAPI
    WideCharToMultiByte(unsigned int page, unsigned long flags, const wchar_t* text, int length,
                        char* out, int size, const char* fallback, int* used);
__declspec(dllimport) unsigned long TARN_WINAPI
    FormatMessageA(unsigned long flags, const void* source, unsigned long id,
                   unsigned long language, char* out, unsigned long size, void* arguments);
__declspec(dllimport) unsigned long TARN_WINAPI GetCurrentProcessId(void);
__declspec(dllimport) unsigned long TARN_WINAPI GetCurrentThreadId(void);
__declspec(dllimport) int TARN_WINAPI QueryPerformanceCounter(long long* count);
__declspec(dllimport) int TARN_WINAPI QueryPerformanceFrequency(long long* frequency);
__declspec(dllimport) void TARN_WINAPI GetSystemTimeAsFileTime(TarnFileTime* time);
__declspec(dllimport) int TARN_WINAPI SwitchToThread(void);
__declspec(dllimport) int TARN_WINAPI DisableThreadLibraryCalls(void* module);
}

namespace {

constexpr unsigned int UTF8 = 65001;
constexpr unsigned long GENERIC_READ = 0x80000000ul;
constexpr unsigned long GENERIC_WRITE = 0x40000000ul;
constexpr unsigned long SHARE_READ = 1;
constexpr unsigned long SHARE_DELETE = 4;
constexpr unsigned long CREATE_NEW = 1;
constexpr unsigned long OPEN_EXISTING = 3;
constexpr unsigned long ATTRIBUTE_NORMAL = 0x80;
constexpr unsigned long ATTRIBUTE_DIRECTORY = 0x10;
constexpr unsigned long PAGE_READWRITE = 4;
constexpr unsigned long MAP_WRITE = 2;
constexpr unsigned long ALREADY_EXISTS = 183;
constexpr unsigned long PATH_TOO_LONG = 206;
void* const INVALID_HANDLE = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

struct WidePath {
    wchar_t text[TARN_CAPTURE_PATH_MAX];
};

bool toWide(const char* text, WidePath& out) {
    return MultiByteToWideChar(UTF8, 0, text, -1, out.text, TARN_CAPTURE_PATH_MAX) > 0;
}

bool toUtf8(const wchar_t* text, char* out, size_t capacity) {
    return WideCharToMultiByte(UTF8, 0, text, -1, out, static_cast<int>(capacity), nullptr,
                               nullptr) > 0;
}

void copyText(char* out, size_t capacity, const char* text) {
    if (capacity == 0) {
        return;
    }
    size_t length = tarn_platform_text_length(text);
    if (length >= capacity) {
        length = capacity - 1;
    }
    tarn_platform_copy(out, text, length);
    out[length] = '\0';
}

// n / divisor by shifts and subtractions: a 32-bit DLL has no runtime to divide 64-bit numbers.
uint64_t divide(uint64_t n, uint32_t divisor) {
    uint64_t quotient = 0;
    uint64_t rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        rest = (rest << 1) | ((n >> bit) & 1);
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= static_cast<uint64_t>(1) << bit;
        }
    }
    return quotient;
}

} // namespace

bool tarn_capture_own_path(char* out, size_t capacity) {
    void* module = nullptr;
    // From an address in this module; the module's count of references left as it is.
    if (GetModuleHandleExW(0x4 | 0x2, reinterpret_cast<const wchar_t*>(&tarn_capture_own_path),
                           &module) == 0) {
        return false;
    }
    WidePath path;
    const unsigned long length = GetModuleFileNameW(module, path.text, TARN_CAPTURE_PATH_MAX);
    if (length == 0 || length >= TARN_CAPTURE_PATH_MAX) {
        return false;
    }
    return toUtf8(path.text, out, capacity);
}

void* tarn_capture_load_module(const char* path, char* message, size_t capacity) {
    WidePath wide;
    if (!toWide(path, wide)) {
        copyText(message, capacity, "the path is too long");
        return nullptr;
    }
    // With the module's own folder searched first for what it needs.
    void* module = LoadLibraryExW(wide.text, nullptr, 0x8);
    if (module == nullptr) {
        tarn_capture_error_text(GetLastError(), message, capacity);
    }
    return module;
}

void* tarn_capture_find_factory(void* module) {
    return GetProcAddress(module, "load_tarn_client_script");
}

bool tarn_capture_read_small_file(const char* path, char* out, size_t capacity, size_t* length) {
    WidePath wide;
    if (!toWide(path, wide)) {
        return false;
    }
    void* file = CreateFileW(wide.text, GENERIC_READ, SHARE_READ, nullptr, OPEN_EXISTING,
                             ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE) {
        return false;
    }
    unsigned long read = 0;
    const int ok = ReadFile(file, out, static_cast<unsigned long>(capacity), &read, nullptr);
    CloseHandle(file);
    *length = read;
    return ok != 0;
}

bool tarn_capture_make_folder(const char* path, uint32_t* error) {
    WidePath wide;
    if (!toWide(path, wide)) {
        *error = PATH_TOO_LONG;
        return false;
    }
    for (size_t i = 1; wide.text[i - 1] != 0; ++i) {
        const wchar_t c = wide.text[i];
        if (c != L'\\' && c != L'/' && c != 0) {
            continue;
        }
        if (i >= 1 && wide.text[i - 1] == L':') {
            continue; // "C:" is no folder to make
        }
        wide.text[i] = 0;
        if (CreateDirectoryW(wide.text, nullptr) == 0 && GetLastError() != ALREADY_EXISTS) {
            *error = GetLastError();
            wide.text[i] = c;
            if (c == 0) {
                return false;
            }
            continue; // a folder above that exists but may not be made (a share's root)
        }
        wide.text[i] = c;
        if (c == 0) {
            break;
        }
    }
    TarnFindData data;
    void* find = FindFirstFileW(wide.text, &data);
    if (find == INVALID_HANDLE) {
        *error = GetLastError();
        return false;
    }
    FindClose(find);
    return (data.attributes & ATTRIBUTE_DIRECTORY) != 0;
}

bool tarn_capture_fallback_folder(char* out, size_t capacity) {
    WidePath base;
    unsigned long length =
        GetEnvironmentVariableW(L"LOCALAPPDATA", base.text, TARN_CAPTURE_PATH_MAX - 16);
    if (length == 0 || length >= TARN_CAPTURE_PATH_MAX - 16) {
        length = GetTempPathW(TARN_CAPTURE_PATH_MAX - 16, base.text);
        if (length == 0 || length >= TARN_CAPTURE_PATH_MAX - 16) {
            return false;
        }
    }
    if (base.text[length - 1] != L'\\') {
        base.text[length++] = L'\\';
    }
    const wchar_t* name = L"tarn-capture";
    for (size_t i = 0; name[i] != 0; ++i) {
        base.text[length++] = name[i];
    }
    base.text[length] = 0;
    return toUtf8(base.text, out, capacity);
}

namespace {

// Touches every page of a view once, its first byte read and written back, so that the pages
// are in the process's working set and writable before the first crossing stores into them:
// Windows has no call that makes the pages of a view writable at once (PrefetchVirtualMemory
// reads them in, and the first store to each still faults).
void touchPages(unsigned char* base, size_t size) {
    volatile unsigned char* page = base;
    for (size_t at = 0; at < size; at += 4096) {
        page[at] = page[at];
    }
}

// Maps the open file (of size bytes) for writing and closes its handle; on failure deletes the
// file at wide.
bool mapFile(void* file, const WidePath& wide, size_t size, tarn_capture_mapping* out,
             uint32_t* error) {
    void* mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0,
                                       static_cast<unsigned long>(size), nullptr);
    void* base = mapping != nullptr ? MapViewOfFile(mapping, MAP_WRITE, 0, 0, size) : nullptr;
    *error = base == nullptr ? GetLastError() : 0;
    CloseHandle(file);
    if (base == nullptr) {
        if (mapping != nullptr) {
            CloseHandle(mapping);
        }
        DeleteFileW(wide.text);
        return false;
    }
    touchPages(static_cast<unsigned char*>(base), size);
    out->base = static_cast<unsigned char*>(base);
    out->size = size;
    out->handle = reinterpret_cast<uintptr_t>(mapping);
    return true;
}

// A piece file opened for reading and writing (disposition CREATE_NEW or OPEN_EXISTING), its
// path as wide; INVALID_HANDLE with the error set when it cannot be.
void* openPiece(const char* path, unsigned long disposition, WidePath& wide, uint32_t* error) {
    if (!toWide(path, wide)) {
        *error = PATH_TOO_LONG;
        return INVALID_HANDLE;
    }
    void* file = CreateFileW(wide.text, GENERIC_READ | GENERIC_WRITE, SHARE_READ | SHARE_DELETE,
                             nullptr, disposition, ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE) {
        *error = GetLastError();
    }
    return file;
}

// An old piece of size bytes with its first four bytes cleared, so that it reads as no piece
// from here on. Each of these steps has a frame of its own: two wide paths are 3 KiB, and a
// DLL without a runtime has no stack probe for a frame of more than a page.
__attribute__((noinline)) bool clearOldPiece(const char* path, size_t size, uint32_t* error) {
    WidePath wide;
    void* file = openPiece(path, OPEN_EXISTING, wide, error);
    if (file == INVALID_HANDLE) {
        return false;
    }
    long long end = 0;
    static const uint32_t cleared = 0;
    unsigned long written = 0;
    const bool ok = SetFilePointerEx(file, 0, &end, 2) != 0 && static_cast<uint64_t>(end) == size &&
                    SetFilePointerEx(file, 0, nullptr, 0) &&
                    WriteFile(file, &cleared, sizeof cleared, &written, nullptr) != 0 &&
                    written == sizeof cleared;
    *error = ok ? 0 : GetLastError();
    CloseHandle(file);
    return ok;
}

__attribute__((noinline)) bool renameFile(const char* from, const char* to, uint32_t* error) {
    WidePath wideFrom;
    WidePath wideTo;
    if (!toWide(from, wideFrom) || !toWide(to, wideTo)) {
        *error = PATH_TOO_LONG;
        return false;
    }
    if (MoveFileExW(wideFrom.text, wideTo.text, 0) == 0) {
        *error = GetLastError();
        return false;
    }
    return true;
}

__attribute__((noinline)) void deleteFile(const char* path) {
    WidePath wide;
    if (toWide(path, wide)) {
        DeleteFileW(wide.text);
    }
}

} // namespace

bool tarn_capture_map_new_file(const char* path, size_t size, tarn_capture_mapping* out,
                               uint32_t* error) {
    WidePath wide;
    void* file = openPiece(path, CREATE_NEW, wide, error);
    if (file == INVALID_HANDLE) {
        return false;
    }
    // The file's end set now takes its space on disk, so that a full disk fails here.
    if (SetFilePointerEx(file, static_cast<long long>(size), nullptr, 0) == 0 ||
        SetEndOfFile(file) == 0) {
        *error = GetLastError();
        CloseHandle(file);
        DeleteFileW(wide.text);
        return false;
    }
    return mapFile(file, wide, size, out, error);
}

bool tarn_capture_map_old_file(const char* old_path, const char* path, size_t size,
                               tarn_capture_mapping* out, uint32_t* error) {
    if (!clearOldPiece(old_path, size, error) || !renameFile(old_path, path, error)) {
        deleteFile(old_path);
        return false;
    }
    WidePath wide;
    void* file = openPiece(path, OPEN_EXISTING, wide, error);
    if (file == INVALID_HANDLE) {
        deleteFile(path);
        return false;
    }
    return mapFile(file, wide, size, out, error);
}

void tarn_capture_unmap(tarn_capture_mapping* mapping) {
    if (mapping->base != nullptr) {
        UnmapViewOfFile(mapping->base);
        CloseHandle(reinterpret_cast<void*>(mapping->handle));
    }
    mapping->base = nullptr;
    mapping->size = 0;
    mapping->handle = 0;
}

bool tarn_capture_list_files(const char* folder, const char* prefix, const char* suffix,
                             tarn_capture_file_found found, void* context) {
    char pattern[TARN_CAPTURE_PATH_MAX];
    const size_t a = tarn_platform_text_length(folder);
    const size_t b = tarn_platform_text_length(prefix);
    const size_t c = tarn_platform_text_length(suffix);
    if (a + b + c + 3 > sizeof pattern) {
        return false;
    }
    tarn_platform_copy(pattern, folder, a);
    pattern[a] = '\\';
    tarn_platform_copy(pattern + a + 1, prefix, b);
    pattern[a + 1 + b] = '*';
    tarn_platform_copy(pattern + a + 2 + b, suffix, c + 1);
    WidePath wide;
    if (!toWide(pattern, wide)) {
        return false;
    }
    TarnFindData data;
    void* find = FindFirstFileW(wide.text, &data);
    if (find == INVALID_HANDLE) {
        return GetLastError() == 2; // no file matches: a folder without captures
    }
    do {
        if ((data.attributes & ATTRIBUTE_DIRECTORY) != 0) {
            continue;
        }
        // The pattern is done with: its buffer holds each name.
        if (!toUtf8(data.name, pattern, sizeof pattern)) {
            continue;
        }
        const uint64_t size = static_cast<uint64_t>(data.sizeHigh) << 32 | data.sizeLow;
        if (!found(context, pattern, size)) {
            break;
        }
    } while (FindNextFileW(find, &data) != 0);
    FindClose(find);
    return true;
}

bool tarn_capture_remove_file(const char* path, uint32_t* error) {
    WidePath wide;
    if (!toWide(path, wide)) {
        *error = PATH_TOO_LONG;
        return false;
    }
    if (DeleteFileW(wide.text) == 0) {
        *error = GetLastError();
        return false;
    }
    return true;
}

void tarn_capture_error_text(uint32_t error, char* out, size_t capacity) {
    if (capacity == 0) {
        return;
    }
    // From the system's table, without inserts; the line end it puts after the text dropped.
    unsigned long length = FormatMessageA(0x1000 | 0x200, nullptr, error, 0, out,
                                          static_cast<unsigned long>(capacity), nullptr);
    while (length > 0 && (out[length - 1] == '\n' || out[length - 1] == '\r' ||
                          out[length - 1] == ' ' || out[length - 1] == '.')) {
        --length;
    }
    out[length < capacity ? length : capacity - 1] = '\0';
}

char tarn_capture_separator() {
    return '\\';
}

uint32_t tarn_capture_process_id() {
    return GetCurrentProcessId();
}

uint8_t tarn_capture_platform() {
    return 2;
}

uintptr_t tarn_capture_thread_key() {
    return GetCurrentThreadId();
}

uint32_t tarn_capture_thread_number() {
    return GetCurrentThreadId();
}

uint64_t tarn_capture_clock_ticks() {
    long long count = 0;
    QueryPerformanceCounter(&count);
    return static_cast<uint64_t>(count);
}

void tarn_capture_clock(uint64_t* value, uint64_t* per_second) {
    long long count = 0;
    long long frequency = 0;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    *value = static_cast<uint64_t>(count);
    *per_second = static_cast<uint64_t>(frequency);
}

uint64_t tarn_capture_wall_seconds() {
    TarnFileTime now;
    GetSystemTimeAsFileTime(&now);
    // Hundreds of nanoseconds since 1601 to seconds since 1970.
    const uint64_t ticks = static_cast<uint64_t>(now.high) << 32 | now.low;
    return divide(ticks, 10000000u) - 11644473600ull;
}

void tarn_capture_yield() {
    SwitchToThread();
}

extern "C" {

// The capture DLL's entry point (linked with /entry:tarn_capture_dll_entry): per-thread
// notifications off, and the capture closed when the module is unloaded or the process ends
// (reserved is non-null then). A process ended by TerminateProcess calls nothing; its capture
// reads as not closed.
int TARN_WINAPI tarn_capture_dll_entry(void* module, unsigned long reason, void* reserved) {
    if (reason == 1) {
        (void)DisableThreadLibraryCalls(module);
    } else if (reason == 0) {
        tarn_capture_unloading(reserved != nullptr);
    }
    return 1;
}

} // extern "C"
