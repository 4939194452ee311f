// The misbehaving panels that the Windows build makes as DLLs: the faults that a DLL can commit
// the same way (misbehaving_panel.cpp has them all, for Linux). TEST_PANEL_MISCHIEF picks one,
// numbered as there. The DLL has no C runtime: the few kernel32 functions it calls are declared
// here, as the platform layer declares its own.
#include "test_panel.h"

using Size = decltype(sizeof 0);

extern "C" {
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) unsigned long __stdcall GetCurrentProcessId();
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) unsigned long __stdcall GetEnvironmentVariableA(const char* name, char* value,
                                                                      unsigned long size);
__declspec(dllimport) void* __stdcall VirtualAlloc(void* address, Size size, unsigned long type,
                                                   unsigned long protect);

struct SecurityAttributes {
    unsigned long length;
    void* descriptor;
    int inherit;
};
struct StartupInfoA {
    unsigned long cb;
    char* reserved;
    char* desktop;
    char* title;
    unsigned long x, y, width, height, columns, rows, fill, flags;
    unsigned short showWindow, reserved2;
    unsigned char* reserved3;
    void* input;
    void* output;
    void* error;
};
struct ProcessInformation {
    void* process;
    void* thread;
    unsigned long processId;
    unsigned long threadId;
};
__declspec(dllimport) int __stdcall CreatePipe(void** read, void** write,
                                               SecurityAttributes* attributes, unsigned long size);
__declspec(dllimport) void* __stdcall CreateFileA(const char* name, unsigned long access,
                                                  unsigned long share,
                                                  SecurityAttributes* attributes,
                                                  unsigned long disposition, unsigned long flags,
                                                  void* templateFile);
__declspec(dllimport) int __stdcall CreateProcessA(
    const char* program, char* line, SecurityAttributes* processAttributes,
    SecurityAttributes* threadAttributes, int inherit, unsigned long flags, void* environment,
    const char* folder, StartupInfoA* startup, ProcessInformation* information);
__declspec(dllimport) int __stdcall CloseHandle(void* handle);
}

namespace {

enum Mischief {
    EXIT_IN_FACTORY = 1,   // ExitProcess(0) in the factory
    EXIT_IN_DELETION = 2,  // ExitProcess(0) in the destructor
    EXIT_ON_TIMER = 3,     // ExitProcess(7) on a timer notification
    CRASH_IN_DELETION = 4, // a null store in the destructor
    FORGE_RECORDS = 8,     // a "passed" record into every handle, then ExitProcess(0)
    SPRAY_HANDLES = 9,     // junk into every handle, and on as usual
    START_PROCESSES = 11,  // a command interpreter that waits for ever, left behind
    EXHAUST_MEMORY = 13,   // on kind -1, commits memory until the system refuses, then uses
                           // the refused block as if it had been given
};

constexpr int MISCHIEF = TEST_PANEL_MISCHIEF;

// Handles are multiples of 4; every one up to this is tried.
constexpr unsigned long HANDLES = 4096;

void writeEverywhere(const char* bytes, unsigned long size) {
    for (unsigned long handle = 4; handle < HANDLES; handle += 4) {
        unsigned long written = 0;
        WriteFile(reinterpret_cast<void*>(static_cast<unsigned long long>(handle)), bytes, size,
                  &written, nullptr);
    }
}

// What the checker's records looked like: the process id, ':', 'R', a letter, the text, a NUL.
void forgeRecords() {
    char forged[64];
    unsigned long length = 0;
    char digits[12];
    int count = 0;
    for (unsigned long pid = GetCurrentProcessId(); count == 0 || pid != 0; pid /= 10) {
        digits[count++] = static_cast<char>('0' + pid % 10);
    }
    const char* const records[] = {"RL", "RPall well"};
    for (const char* record : records) {
        for (int i = count; i > 0;) {
            forged[length++] = digits[--i];
        }
        forged[length++] = ':';
        for (const char* at = record; *at != '\0'; ++at) {
            forged[length++] = *at;
        }
        forged[length++] = '\0';
    }
    writeEverywhere(forged, length);
    ExitProcess(0);
}

// Starts "cmd.exe /c pause & rem MARKER", MARKER taken from the environment variable
// TARN_TEST_MARKER (without it, nothing is started), so that the tests find it by its command
// line. It waits for a key on a pipe whose writing end it holds itself: it never ends by itself.
void startProcesses() {
    static bool started = false;
    char marker[128];
    const unsigned long length = GetEnvironmentVariableA("TARN_TEST_MARKER", marker, sizeof marker);
    if (started || length == 0 || length >= sizeof marker) {
        return;
    }
    started = true;
    SecurityAttributes inherited{sizeof(SecurityAttributes), nullptr, 1};
    void* read = nullptr;
    void* write = nullptr;
    if (!CreatePipe(&read, &write, &inherited, 0)) {
        return;
    }
    constexpr unsigned long GENERIC_WRITE = 0x40000000, SHARE_READ_WRITE = 3, OPEN_EXISTING = 3;
    void* nothing =
        CreateFileA("NUL", GENERIC_WRITE, SHARE_READ_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
    char line[256] = "cmd.exe /c pause & rem ";
    unsigned long at = 0;
    while (line[at] != '\0') {
        ++at;
    }
    for (unsigned long i = 0; i < length && at + 1 < sizeof line; ++i) {
        line[at++] = marker[i];
    }
    line[at] = '\0';
    StartupInfoA startup{};
    startup.cb = sizeof startup;
    constexpr unsigned long USE_STD_HANDLES = 0x100, DETACHED = 0x8;
    startup.flags = USE_STD_HANDLES;
    startup.input = read;
    startup.output = nothing;
    startup.error = nothing;
    ProcessInformation child{};
    if (CreateProcessA(nullptr, line, nullptr, nullptr, 1, DETACHED, nullptr, nullptr, &startup,
                       &child)) {
        CloseHandle(child.thread);
        CloseHandle(child.process);
    }
}

// Commits memory in blocks of 256 MiB until the system refuses one, touching none of it, then
// writes into the refused block, as a careless module does. A 64-bit process gives up at
// 64 GiB and takes that for the refusal: its address space would outlast the test's patience
// (and Wine keeps bookkeeping of its own for every page it commits).
void exhaustMemory() {
    constexpr unsigned long RESERVE_AND_COMMIT = 0x3000, READ_WRITE = 4;
    constexpr Size BLOCK = Size(256) << 20;
    constexpr unsigned long long MOST = sizeof(void*) == 8 ? 64ULL << 30 : ~0ULL;
    for (unsigned long long committed = 0; committed < MOST; committed += BLOCK) {
        if (VirtualAlloc(nullptr, BLOCK, RESERVE_AND_COMMIT, READ_WRITE) == nullptr) {
            break;
        }
    }
    char* volatile refused = nullptr;
    *refused = 1;
}

class misbehaving_dll : public test_panel {
public:
    using test_panel::test_panel;

    ~misbehaving_dll() override {
        if (MISCHIEF == EXIT_IN_DELETION) {
            ExitProcess(0);
        }
        if (MISCHIEF == CRASH_IN_DELETION) {
            *static_cast<volatile int*>(nullptr) = 1;
        }
    }

    char* deliver(void* data, tarn_kind kind) override {
        if (MISCHIEF == EXIT_ON_TIMER && kind == KIND_TIMER) {
            ExitProcess(7);
        }
        if (MISCHIEF == EXHAUST_MEMORY && kind == -1) {
            exhaustMemory();
        }
        return test_panel::deliver(data, kind);
    }
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    switch (MISCHIEF) {
    case EXIT_IN_FACTORY:
        ExitProcess(0);
        break;
    case FORGE_RECORDS:
        forgeRecords();
        break;
    case SPRAY_HANDLES:
        writeEverywhere("junk\n", 5);
        break;
    case START_PROCESSES:
        startProcesses();
        break;
    default:
        break;
    }
    return new misbehaving_dll(host, path);
}
