// The misbehaving panels that the Windows build makes as DLLs: the faults that a DLL can commit
// the same way (misbehaving_panel.cpp has them all, for Linux). TEST_PANEL_MISCHIEF picks one,
// numbered as there. The DLL has no C runtime: the few kernel32 functions it calls are declared
// here, as the platform layer declares its own.
#include "test_panel.h"

extern "C" {
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) unsigned long __stdcall GetCurrentProcessId();
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
}

namespace {

enum Mischief {
    EXIT_IN_FACTORY = 1,   // ExitProcess(0) in the factory
    EXIT_IN_DELETION = 2,  // ExitProcess(0) in the destructor
    CRASH_IN_DELETION = 4, // a null store in the destructor
    FORGE_RECORDS = 8,     // a "passed" record into every handle, then ExitProcess(0)
    SPRAY_HANDLES = 9,     // junk into every handle, and on as usual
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
    default:
        break;
    }
    return new misbehaving_dll(host, path);
}
